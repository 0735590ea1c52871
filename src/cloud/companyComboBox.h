#pragma once

#include <QComboBox>
#include <QPointer>

class VeskCapture;

// The cloud client's companies as a list to choose from: "-- company --" first, then one item
// per company in the client's order. Choosing an item sets or clears the client's company; the
// client's own changes move the selection without echoing back.
class CompanyComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CompanyComboBox(QWidget *parent = nullptr);

    // Follows `client` from now on (not owned); fills the list at once when it has companies.
    void setVeskCapture(VeskCapture *client);

    // Whether an actual company is selected.
    bool isValid() const { return currentIndex() > 0; }
    // The selected company; empty when none is.
    QString company() const;

public Q_SLOTS:
    void doPopulate();
    void doComboSelect(int index);
    void doCompanyChanged(QString name);

private:
    QPointer<VeskCapture> m_client;
    // Set while the client acts on this box's own choice.
    bool m_selecting = false;
};
