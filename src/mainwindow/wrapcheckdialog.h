#pragma once

#include <QDialog>
#include <QJsonObject>

class QTableWidget;

// The wrap check's answer: one row per take and device ("found", "missing: <clip>" or why it
// was not checked), then the clips a device holds that no take claims. Texts from devices and
// working files are shown as plain text.
class WrapCheckDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WrapCheckDialog(QWidget *parent = nullptr);

    // Shows a result of the package's wrap check (see its wrapcheck module).
    void setResult(const QJsonObject &result);
    QTableWidget *table() const { return m_table; }

private:
    QTableWidget *m_table;
};
