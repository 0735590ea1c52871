#pragma once

#include <QJsonObject>
#include <QMetaMethod>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the remote surfaces (HTTP, WebSocket, OSC) drive and read. The main window implements it
// by calling the very functions its own buttons and Python's commands call, so a remote record
// runs the same hooks, saves and log lines as one from the window.
//
// Takes are addressed by a remote id: a number the backend gives each take when it enters the
// log, never reused while the program runs (rows move when takes are removed or a file is read;
// the take's own "id" field need not be unique).
//
// Main thread only.
class RemoteBackend : public QObject
{
    Q_OBJECT

public:
    // The outcome of an action: empty when it was done, else why not (HTTP status and text).
    struct Refusal
    {
        int status = 409;
        QString error;
    };
    using Outcome = std::optional<Refusal>;

    // One change to a take; the fields left empty stay as they are.
    struct TakeEdit
    {
        std::optional<QString> notes;
        std::optional<QString> description;
        std::optional<QString> select;
    };

    using QObject::QObject;
    ~RemoteBackend() override = default;

    // "recording", "takeName", "shot", "takeNumber", "timecodeA"/"timecodeB" (each an object
    // with "timecode", "valid", "state"), "devices" (array of {"name", "state", "enabled"}),
    // "workingFile".
    virtual QJsonObject state() const = 0;
    // The timecode of source "A" and "B" as text, and their health state.
    virtual QJsonObject timecode() const = 0;

    virtual Outcome record() = 0;
    virtual Outcome stop() = 0;
    virtual Outcome mark(const QString &name) = 0;
    virtual Outcome nextShot() = 0;
    virtual Outcome previousShot() = 0;
    virtual Outcome setShot(const QString &shot) = 0;

    // Takes in log order. takeCount() rows; takeAt(row) its object (with "id"); rowOfId() the
    // row of a remote id or -1.
    virtual int takeCount() const = 0;
    virtual QJsonObject takeAt(int row) const = 0;
    virtual int rowOfId(int id) const = 0;
    // Changes a take as the window's own edits do (same log lines, same save).
    virtual Outcome editTake(int id, const TakeEdit &edit) = 0;

    // Whether anyone receives the events now (the server says: a client logged in). Without
    // one the backend need not build them: a long log read in would otherwise build an event
    // for each of its takes, for nobody.
    void setAudience(std::function<bool()> hasAudience) { m_hasAudience = std::move(hasAudience); }

Q_SIGNALS:
    void recordingChanged(bool recording, const QString &takeName);
    void takeAdded(const QJsonObject &take);
    void takeChanged(const QJsonObject &take);
    // One device's row: {"name", "state", "enabled"}.
    void deviceChanged(const QJsonObject &device);
    // `source` "A" or "B", `state` as the window reports it ("locked", "lost" ...).
    void timecodeHealthChanged(const QString &source, const QString &state);

protected:
    // Whether the event `signal` would reach anyone.
    template <typename Signal>
    bool heard(Signal signal) const
    {
        return isSignalConnected(QMetaMethod::fromSignal(signal)) && (!m_hasAudience || m_hasAudience());
    }

private:
    std::function<bool()> m_hasAudience;
};
