/*
 * Shows a wrap-check result object as a read-only table of take, device and result text. The
 * constructor sets out a note, the table and a Close button. setResult empties the table and
 * refills it from the result's "error", "takes" and "extra" members in that order, so each call
 * replaces what was shown.
 */
#include "wrapcheckdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Every cell of the table is made here, holding at most the first 512 characters of its text.
QTableWidgetItem *cell(const QString &text)
{
    // Capped and plain: a clip name from a deck may be anything.
    auto *item = new QTableWidgetItem(text.left(512));
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    // Escaped so that a tooltip whose text looks like markup still shows its characters as they
    // are.
    item->setToolTip(text.left(512).toHtmlEscaped());
    return item;
}

} // namespace

WrapCheckDialog::WrapCheckDialog(QWidget *parent)
    : QDialog(parent)
    , m_table(new QTableWidget(0, 3, this))
{
    setWindowTitle(tr("Wrap Check"));
    setObjectName(QStringLiteral("WrapCheckDialog"));
    m_table->setHorizontalHeaderLabels({tr("Take"), tr("Device"), tr("Result")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(tr("What the devices hold against the take log. Nothing on the devices was changed."), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(m_table);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 420);
}

void WrapCheckDialog::setResult(const QJsonObject &result)
{
    m_table->setRowCount(0);
    // Appends one row. The result column turns red when its text starts with "missing" or "extra",
    // which includes the rows made below for clips no take claims. It turns green only for exactly
    // "found". Any other text, such as a reason a device was not checked, keeps the default
    // colour.
    const auto addRow = [this](const QString &take, const QString &device, const QString &text) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        m_table->setItem(row, 0, cell(take));
        m_table->setItem(row, 1, cell(device));
        QTableWidgetItem *resultItem = cell(text);
        if (text.startsWith(QLatin1String("missing")) || text.startsWith(QLatin1String("extra")))
            resultItem->setForeground(QColor(200, 0, 0));
        else if (text == QLatin1String("found"))
            resultItem->setForeground(QColor(0, 128, 0));
        m_table->setItem(row, 2, resultItem);
    };
    const QString error = result.value(QLatin1String("error")).toString();
    // A failed check still lists, below this row, whatever takes and extra clips the object holds.
    if (!error.isEmpty())
        addRow(QString(), QString(), tr("The check failed: %1").arg(error));
    // A missing or non-array member reads as an empty array and adds no rows. A take with no
    // devices adds none either.
    for (const QJsonValue &takeValue : result.value(QLatin1String("takes")).toArray()) {
        const QJsonObject take = takeValue.toObject();
        for (const QJsonValue &deviceValue : take.value(QLatin1String("devices")).toArray()) {
            const QJsonObject device = deviceValue.toObject();
            addRow(take.value(QLatin1String("take")).toString(), device.value(QLatin1String("name")).toString(),
                   device.value(QLatin1String("result")).toString());
        }
    }
    for (const QJsonValue &extraValue : result.value(QLatin1String("extra")).toArray()) {
        const QJsonObject extra = extraValue.toObject();
        for (const QJsonValue &clip : extra.value(QLatin1String("clips")).toArray())
            addRow(QString(), extra.value(QLatin1String("device")).toString(),
                   tr("extra: %1 (no take)").arg(clip.toString()));
    }
    // The table is empty only when the result held nothing to show, so the dialog never appears
    // blank.
    if (m_table->rowCount() == 0)
        addRow(QString(), QString(), tr("No take holds a device that can be checked."));
    m_table->resizeColumnsToContents();
}
