#pragma once

#include "remoteconfig.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class QWebSocket;

// The clients of the event stream (/api/v1/events). A client logs in either with the
// Authorization header of its upgrade request or, as browsers cannot set that header, with a
// first text message {"token": "..."} within the login timeout; until then it hears nothing.
// A page of another origin is refused. Logged-in clients get a "hello" event with the state,
// then every event broadcast as one compact JSON text message.
//
// A client that does not read falls behind: once more than the backlog limit waits to be sent
// to it, it is dropped, so that it can neither grow memory nor slow the others.
//
// Main thread only.
class EventStream : public QObject
{
    Q_OBJECT

public:
    using Snapshot = std::function<QJsonObject()>;
    using TokenCheck = std::function<bool(const QByteArray &token)>;

    EventStream(const RemoteConfig &config, TokenCheck checkToken, Snapshot snapshot, QObject *parent = nullptr);
    ~EventStream() override;

    // Takes a connection just upgraded.
    void addClient(std::unique_ptr<QWebSocket> socket);
    // Sends `event` to every logged-in client; drops those too far behind.
    void broadcast(const QJsonObject &event);

    int loggedInCount() const;
    int clientCount() const { return int(m_clients.size()); }
    // Clients dropped for falling behind, since the start.
    int droppedCount() const { return m_dropped; }

private:
    struct Client;
    void login(Client *client);
    void remove(Client *client);

    RemoteConfig m_config;
    TokenCheck m_checkToken;
    Snapshot m_snapshot;
    QList<Client *> m_clients;
    int m_dropped = 0;
};
