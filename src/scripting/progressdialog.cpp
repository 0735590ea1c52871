/*
 * Shows a bar, a text and one button whose role changes with two flags. Until finish() the button
 * and reject() ask to cancel, once; after it they close the dialog. setProgress is ignored once
 * the work is finished.
 */
#include "progressdialog.h"

#include "dialogstyle.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// 1000 steps give a resolution of a tenth of a percent.
constexpr int kSteps = 1000;
constexpr int kMinimumWidth = 480;

} // namespace

ProgressDialog::ProgressDialog(const QString &title, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setMinimumWidth(kMinimumWidth);
    setStyleSheet(QLatin1String(DialogStyle::kSheet));
    auto *layout = new QVBoxLayout(this);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setRange(0, kSteps);
    m_bar->setValue(0);
    layout->addWidget(m_bar);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("progressText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two lines are reserved so that the dialog does not grow when the text wraps onto a second
    // line.
    m_text->setMinimumHeight(m_text->fontMetrics().lineSpacing() * 2);
    layout->addWidget(m_text);
    m_button = new QPushButton(tr("Cancel"), this);
    m_button->setObjectName(QStringLiteral("progressButton"));
    layout->addWidget(m_button, 0, Qt::AlignRight);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_finished)
            accept();
        else
            requestCancel();
    });
}

void ProgressDialog::setProgress(double fraction, const QString &text)
{
    if (m_finished)
        return;
    // A range of 0 to 0 makes the bar a busy indicator; the next fraction of 0 or more restores
    // the range.
    if (fraction < 0) {
        m_bar->setRange(0, 0);
    } else {
        m_bar->setRange(0, kSteps);
        // The fraction is clamped and then truncated: 0.4567 becomes 456, and 1.5 becomes 1000.
        m_bar->setValue(int(qBound(0.0, fraction, 1.0) * kSteps));
    }
    m_text->setText(text);
}

void ProgressDialog::finish(const QString &text)
{
    m_finished = true;
    // A busy bar gets its range back so that it stops animating once the work is over.
    if (m_bar->maximum() == 0)
        m_bar->setRange(0, kSteps);
    m_text->setText(text);
    m_button->setText(tr("Close"));
    m_button->setEnabled(true);
    // The summary may hold more lines than the figures did.
    adjustSize();
}

void ProgressDialog::reject()
{
    // Escape or the window's close button: the dialog stays until the work has stopped, so that
    // its result is seen.
    if (m_finished)
        QDialog::reject();
    else
        requestCancel();
}

void ProgressDialog::requestCancel()
{
    // Repeated presses, or Escape after a press, emit cancelRequested only once.
    if (m_cancelRequested)
        return;
    m_cancelRequested = true;
    m_button->setText(tr("Cancelling..."));
    // The button stays disabled until finish enables it again as Close.
    m_button->setEnabled(false);
    Q_EMIT cancelRequested();
}
