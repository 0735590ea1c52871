#pragma once

#include <QLineEdit>

class TakeFormat;

// The take table's read-only field showing the generated take name. It turns red when the
// name is already taken and changes its look while recording; a double-click lets the
// operator edit the take-name format.
class TakeLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TakeLineEdit(QWidget *parent = nullptr);

    // The format edited by a double-click; not owned, must outlive the field.
    void setTakeFormatting(TakeFormat *format);
    void setError(bool error);
    void setRecording(bool recording);

public Q_SLOTS:
    // Gives the format its format string (which generates a name) and shows the string as
    // the field's tooltip.
    void setTakeNameFormat(const QString &formatting);
    // Asks the operator for a new format string; a non-empty answer becomes the format.
    // takeFormatChanged() follows in every case, also when the dialog was cancelled.
    void editFormat();

Q_SIGNALS:
    void takeFormatChanged();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void updateStyle();

    bool m_error = false;
    bool m_recording = false;
    // The field's height in the recording look, kept in the idle look too (0: not known yet).
    int m_recordingHeight = 0;
    TakeFormat *m_format = nullptr;
};
