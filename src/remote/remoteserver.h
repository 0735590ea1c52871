#pragma once

#include "remotebackend.h"
#include "remoteconfig.h"
#include "ratelimiter.h"

#include <QAbstractHttpServer>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QPointer>

#include <optional>

class EventStream;
class GuardedTcpServer;
class QTimer;

// The remote control's HTTP server: the API under /api/v1/ (JSON only, every request with the
// access token as "Authorization: Bearer"), the event stream at /api/v1/events (WebSocket) and
// the stage page at / with its assets, which hold no data and load without the token (a browser
// cannot send it with a page load; the page asks for it and sends it with every call).
//
// In front of each request, in this order: the connection guard (body cap, header cap, request
// timeout, connection limit; see ConnectionGuard), the per-address rate limit (429), the origin
// check (a browser page of another origin gets 403; no CORS headers are ever sent) and the
// token (401). Only then is anything read from or done to the backend.
//
// Listens from start() until destroyed; to change address, port or token make a new one.
// Main thread only.
class RemoteServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    RemoteServer(RemoteBackend *backend, const RemoteConfig &config, QObject *parent = nullptr);
    ~RemoteServer() override;

    // Starts listening. False, with the reason for the operator in `error`, when the address
    // cannot be used, the port is taken, or the server would be reachable from other computers
    // without a token.
    bool start(QString *error);
    quint16 port() const { return m_port; }
    EventStream *events() const { return m_events; }
    const RemoteConfig &config() const { return m_config; }

    // Whether `token` is the access token (compared in constant time).
    bool checkToken(const QByteArray &token) const;
    // A new random access token (URL-safe text).
    static QString generateToken();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Reply
    {
        QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok;
        QJsonObject body;
    };
    Reply route(const QHttpServerRequest &request);
    Reply routeTakes(const QHttpServerRequest &request, const QString &rest);
    bool servePage(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void acceptWebSockets();
    void connectBackend();

    RemoteBackend *m_backend;
    RemoteConfig m_config;
    GuardedTcpServer *m_tcp = nullptr;
    EventStream *m_events = nullptr;
    QTimer *m_timecodeTimer = nullptr;
    RateLimiter m_limiter;
    quint16 m_port = 0;
    // The answer missingHandler() writes for the request being handled (refusals, and the
    // API's replies, which share its writing).
    std::optional<Reply> m_refusal;
    bool m_refusalAuthenticate = false;
};
