/*
 * Plain-text field that sets a flag on any text change and emits editingFinished on every focus
 * loss while that flag is set.
 */
#include "textEdit.h"

TextEdit::TextEdit(QObject *parent)
    : QPlainTextEdit(nullptr)
{
    Q_UNUSED(parent);
    connect(this, &QPlainTextEdit::textChanged, this, &TextEdit::doTextChanged);
}

void TextEdit::doTextChanged()
{
    m_changed = true;
}

void TextEdit::focusOutEvent(QFocusEvent *event)
{
    if (m_changed)
        Q_EMIT editingFinished();
    QPlainTextEdit::focusOutEvent(event);
}
