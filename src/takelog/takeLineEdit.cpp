#include "takeLineEdit.h"

#include "takeFormat.h"
#include "settingskeys.h"

#include <QInputDialog>
#include <QStringList>

TakeLineEdit::TakeLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
}

void TakeLineEdit::setTakeFormatting(TakeFormat *format)
{
    m_format = format;
}

void TakeLineEdit::setError(bool error)
{
    m_error = error;
    updateStyle();
}

void TakeLineEdit::setRecording(bool recording)
{
    m_recording = recording;
    updateStyle();
}

void TakeLineEdit::setTakeNameFormat(const QString &formatting)
{
    if (m_format)
        m_format->setFormatting(formatting);
    setToolTip(formatting);
}

void TakeLineEdit::editFormat()
{
    const QString current = m_format ? m_format->getFormatting() : QString();
    const QString label = tr("Take Format, eg: %1: ").arg(SettingsKeys::TakeFormat.defaultValue);
    // A cancelled dialog returns an empty text, as does an emptied field: neither replaces
    // the format.
    const QString text = QInputDialog::getText(parentWidget(), tr("Take Name Format"), label,
                                               QLineEdit::Normal, current);
    if (!text.isEmpty() && m_format)
        m_format->setFormatting(text);
    // The take table stores the format and regenerates the name on this signal.
    Q_EMIT takeFormatChanged();
}

void TakeLineEdit::mouseDoubleClickEvent(QMouseEvent *)
{
    editFormat();
}

namespace {

QString styleFor(bool error, bool recording)
{
    QStringList parts;
    if (error)
        parts.append(QStringLiteral("color: red"));
    if (recording && !error)
        parts.append(QStringLiteral("color: #fcc"));
    if (recording)
        parts.append(QStringLiteral("border: 2px solid red; background: #431908"));
    return parts.join(u';');
}

} // namespace

void TakeLineEdit::updateStyle()
{
    // The recording look has a thicker frame. Were the field to grow with it, Record and Stop
    // would move every control below it and repaint the whole panel: the field keeps the
    // larger height in both looks.
    if (m_recordingHeight == 0) {
        setStyleSheet(styleFor(false, true));
        m_recordingHeight = sizeHint().height();
    }
    setStyleSheet(styleFor(m_error, m_recording));
    setMinimumHeight(m_recordingHeight);
}
