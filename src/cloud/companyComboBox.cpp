/*
 * Keeps a combo box in step with the client's companies in both directions. The client's
 * companiesChanged refills the list, its companyChanged moves the selection, and a choice by the
 * user goes to the client through doComboSelect(). QSignalBlocker and m_selecting keep either
 * direction from echoing back into the other.
 */
#include "companyComboBox.h"

#include "s3credentials.h"
#include "veskcapture.h"

#include <QSignalBlocker>

CompanyComboBox::CompanyComboBox(QWidget *parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &CompanyComboBox::doComboSelect);
}

void CompanyComboBox::setVeskCapture(VeskCapture *client)
{
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
    m_client = client;
    if (!client)
        return;
    connect(client, &VeskCapture::companiesChanged, this, &CompanyComboBox::doPopulate);
    connect(client, &VeskCapture::companyChanged, this, &CompanyComboBox::doCompanyChanged);
    if (!client->companies().isEmpty())
        doPopulate();
}

QString CompanyComboBox::company() const
{
    return isValid() ? currentText() : QString();
}

void CompanyComboBox::doPopulate()
{
    if (!m_client)
        return;
    // Without the blocker, clear() and setCurrentIndex() would reach doComboSelect() and write
    // back to the client's company.
    const QSignalBlocker blocker(this);
    clear();
    addItem(tr("-- company --"));
    addItems(m_client->companies());
    const QString chosen = m_client->credentials()->company();
    if (!chosen.isEmpty()) {
        const int index = findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Index 0 is the placeholder, so a name that only matches it selects nothing.
        if (index > 0)
            setCurrentIndex(index);
    }
}

void CompanyComboBox::doComboSelect(int index)
{
    if (!m_client || index < 0)
        return;
    // Makes doCompanyChanged() ignore the client's answer to this very choice.
    m_selecting = true;
    if (index == 0)
        m_client->clearCompany();
    else
        m_client->setCompany(itemText(index));
    m_selecting = false;
}

void CompanyComboBox::doCompanyChanged(QString name)
{
    if (m_selecting || name.isEmpty())
        return;
    const int index = findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Names not in the list, or matching only the placeholder, leave the selection as it is.
    if (index <= 0)
        return;
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
}
