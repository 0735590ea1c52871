#pragma once

#include <QPlainTextEdit>

// A plain-text field that reports the end of an edit: once its text has changed, every loss of
// focus emits editingFinished().
class TextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    // The argument is not used: the field gets its parent when it is put into a layout.
    explicit TextEdit(QObject *parent = nullptr);

Q_SIGNALS:
    void editingFinished();

public Q_SLOTS:
    void doTextChanged();

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_changed = false;
};
