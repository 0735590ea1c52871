#pragma once

#include "remotebackend.h"

class MainWindow;
class TakeIdMap;
class VeskPython;

// The remote surfaces' view of the main window. Every action calls what the window's own
// controls and Python's commands call: record and stop the take panel's API entry points (the
// same record() and recordStop() the record button runs, so the same hooks, saves and log
// lines follow), mark its addMark(), shots the shot list's next and previous and the take
// panel's shot field, and take edits the take log's setData() as the list's own cell edits and
// Select boxes do (the "Change:" log line, the working-file save).
//
// Where the window would ask the operator (a take name already used) the remote request is
// refused instead: a question must not appear in front of the operator because someone
// pressed a button on a tablet, and nothing waits for an answer.
//
// Main thread only.
class WindowRemote : public RemoteBackend
{
    Q_OBJECT

public:
    WindowRemote(MainWindow *window, VeskPython *api, QObject *parent = nullptr);

    QJsonObject state() const override;
    QJsonObject timecode() const override;
    Outcome record() override;
    Outcome stop() override;
    Outcome mark(const QString &name) override;
    Outcome nextShot() override;
    Outcome previousShot() override;
    Outcome setShot(const QString &shot) override;
    int takeCount() const override;
    QJsonObject takeAt(int row) const override;
    int rowOfId(int id) const override;
    Outcome editTake(int id, const TakeEdit &edit) override;

private:
    QJsonObject deviceAt(int row) const;
    QJsonObject timecodeOf(const QString &source) const;

    MainWindow *m_window;
    VeskPython *m_api;
    TakeIdMap *m_ids;
};
