/*
 * A combo box that mirrors the cloud client's project list and turns the operator's choice into
 * client calls. The client's projectsChanged signal rebuilds the items through doPopulate, and
 * projectChanged moves the selection through doProjectChanged. Both change the index with signals
 * blocked, so only the operator's own selections reach doComboSelect, which calls setProject,
 * clearProject or addProject on the client. Items 0 and 1 are fixed placeholders, and projects
 * start at index 2.
 */
#include "projectComboBox.h"

#include "s3credentials.h"
#include "veskcapture.h"

#include <QInputDialog>
#include <QSignalBlocker>

namespace {
// Index of the first real project; 0 is "-- project --" and 1 is "-- new --".
constexpr int FirstProjectIndex = 2;
}

ProjectComboBox::ProjectComboBox(QWidget *parent)
    : QComboBox(parent)
    , m_askName([](QWidget *dialogParent, QString *name) {
        bool ok = false;
        *name = QInputDialog::getText(dialogParent, tr("New Project"), tr("Name"), QLineEdit::Normal,
                                      QString(), &ok);
        return ok;
    })
{
    connect(this, &QComboBox::currentIndexChanged, this, &ProjectComboBox::doComboSelect);
}

void ProjectComboBox::setVeskCapture(VeskCapture *client)
{
    // Drops every connection from the old client to this box, so the old client's signals no
    // longer rebuild the list or move the selection.
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
    m_client = client;
    if (!client)
        return;
    connect(client, &VeskCapture::projectsChanged, this, &ProjectComboBox::doPopulate);
    connect(client, &VeskCapture::projectChanged, this, &ProjectComboBox::doProjectChanged);
    if (!client->projects().isEmpty())
        doPopulate();
}

int ProjectComboBox::project() const
{
    if (!isValid())
        return -1;
    bool ok = false;
    const int id = currentData().toInt(&ok);
    return ok ? id : -1;
}

void ProjectComboBox::showIndex(int index)
{
    // Blocking keeps a programmatic move from reaching doComboSelect, which would call back into
    // the client and could clear or re-request the project.
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
}

void ProjectComboBox::doPopulate()
{
    if (!m_client)
        return;
    const QSignalBlocker blocker(this);
    clear();
    addItem(tr("-- project --"));
    addItem(tr("-- new --"));
    const int chosen = m_client->credentials()->projectId();
    // Stays 0 ("-- project --") when the record's project id is -1 or not listed. Example:
    // projects A (id 7) and B (id 9) with chosen id 9 are added after the two placeholders, so B
    // is added when count() is 3 and index 3 is selected.
    int current = 0;
    for (const DbProject &project : m_client->projects()) {
        if (project.id == chosen)
            current = count();
        addItem(project.name, project.id);
    }
    setCurrentIndex(current);
}

void ProjectComboBox::doComboSelect(int index)
{
    if (!m_client || index < 0)
        return;
    if (index == 0) {
        m_client->clearProject();
        return;
    }
    if (index == 1) {
        QString name;
        const bool answered = m_askName(this, &name);
        name = name.trimmed();
        // "-- new --" is an action, never a resting choice: the box shows no project (as the
        // client has none from here on) until the new project is listed and selected, so a
        // failed add leaves it on "-- project --" and choosing "-- new --" again asks again.
        showIndex(0);
        if (answered && !name.isEmpty())
            m_client->addProject(name);
        m_client->clearProject();
        return;
    }
    // Item data holds the project id; an item without numeric data selects nothing.
    bool ok = false;
    const int id = itemData(index).toInt(&ok);
    if (ok)
        m_client->setProject(id);
}

void ProjectComboBox::doProjectChanged(int id)
{
    int index = 0;
    // An id that is not listed, -1 included, leaves index 0, so the box shows "-- project --".
    for (int i = FirstProjectIndex; i < count(); ++i) {
        if (itemData(i).toInt() == id) {
            index = i;
            break;
        }
    }
    showIndex(index);
}
