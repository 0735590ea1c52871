#pragma once

#include <QComboBox>
#include <QPointer>

#include <functional>

class VeskCapture;

// The cloud client's projects of the chosen company: "-- project --", "-- new --", then one
// item per project in the client's name order with the project id as item data. Choosing a
// project selects it in the client; "-- new --" asks for a name and adds a project of that name.
class ProjectComboBox : public QComboBox
{
    Q_OBJECT

public:
    // Asks for a new project's name; false when the operator cancels.
    using NameAsker = std::function<bool(QWidget *parent, QString *name)>;

    explicit ProjectComboBox(QWidget *parent = nullptr);

    // Follows `client` from now on (not owned); fills the list at once when it has projects.
    void setVeskCapture(VeskCapture *client);

    // Replaces the "New Project" input box (tests).
    void setNameAsker(NameAsker asker) { m_askName = std::move(asker); }

    // Whether an actual project is selected.
    bool isValid() const { return currentIndex() > 1; }
    // The selected project's id; -1 when none is.
    int project() const;

public Q_SLOTS:
    void doPopulate();
    void doComboSelect(int index);
    void doProjectChanged(int id);

private:
    void showIndex(int index);

    QPointer<VeskCapture> m_client;
    NameAsker m_askName;
};
