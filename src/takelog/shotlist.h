#pragma once

#include "importmode.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>

class ShotListTable;

namespace Ui {
class ShotList;
}

// The plan of the shoot: one row per shot. Selecting a shot by its row header hands its name,
// description and extra fields to the take table; the list is filled by hand, by paste, by
// Python and from the working file. Main thread only.
class ShotList : public QWidget
{
    Q_OBJECT

public:
    using FieldList = QList<std::pair<QString, QString>>;

    explicit ShotList(QWidget *parent = nullptr);
    ~ShotList() override;

    void setFields(const QString &extraFields);
    void saveSettings();
    // A take was created: the Take cell of every row named `shot` becomes `takeNumber` unless it
    // already holds a whole number at least that large. The take name is not used.
    void doRecord(const QString &shot, const QString &take, int takeNumber);
    void readJSON(const QJsonObject &json, ImportMode mode);
    void writeJSON(QJsonObject &json) const;

    ShotListTable *table() const;

    // The row of the current shot, -1 before any was chosen.
    int currentShot = -1;

Q_SIGNALS:
    void setTake(QString shot, QString description, QList<std::pair<QString, QString>> fields);
    void changed();

public Q_SLOTS:
    void nextShot();
    void previousShot();
    void rowClicked(int row);
    void clear();
    void addShot(QStringList fields);
    void gotoShot(int row);

private:
    Ui::ShotList *m_ui;
};
