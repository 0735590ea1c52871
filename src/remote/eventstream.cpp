/*
 * Keeps the WebSocket clients of the event stream and sends every broadcast event to each
 * logged-in client. addClient takes ownership of a socket and checks its Origin against its Host.
 * It then logs the client in at once from a Bearer header, or waits a limited time for a text
 * message carrying a token. login sends a hello with the current state. A client is removed when
 * its socket disconnects, or during a broadcast once its unsent backlog passes the configured cap.
 */
#include "eventstream.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace {
// Closing codes in the private range: the client should not retry with the same token.
constexpr quint16 kCloseUnauthorized = 4401;
constexpr quint16 kCloseForbiddenOrigin = 4403;
constexpr quint16 kCloseTooSlow = 4408;
// A client sends only its login; nothing it sends needs more.
constexpr quint64 kMaxIncomingBytes = 4096;

// Takes the text after an exact, case-sensitive "Bearer " prefix and trims it, so "Bearer abc "
// gives "abc". Any other header gives an empty array, which addClient treats as no header.
QByteArray bearerToken(const QByteArray &header)
{
    static const QByteArray prefix = QByteArrayLiteral("Bearer ");
    return header.startsWith(prefix) ? header.mid(prefix.size()).trimmed() : QByteArray();
}
} // namespace

// The client owns the socket. The login timer is a child of the socket and goes with it.
struct EventStream::Client
{
    std::unique_ptr<QWebSocket> socket;
    QTimer *loginTimer = nullptr;
    bool loggedIn = false;
};

EventStream::EventStream(const RemoteConfig &config, TokenCheck checkToken, Snapshot snapshot, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_checkToken(std::move(checkToken))
    , m_snapshot(std::move(snapshot))
{
}

// Signals are cut first, so the disconnected signal raised by abort cannot call remove while
// m_clients is being walked. Deleting the client then deletes its socket.
EventStream::~EventStream()
{
    for (Client *client : std::as_const(m_clients)) {
        client->socket->disconnect(this);
        client->socket->abort();
        delete client;
    }
}

int EventStream::loggedInCount() const
{
    return int(std::count_if(m_clients.cbegin(), m_clients.cend(), [](const Client *c) { return c->loggedIn; }));
}

void EventStream::addClient(std::unique_ptr<QWebSocket> socket)
{
    auto *client = new Client;
    client->socket = std::move(socket);
    QWebSocket *ws = client->socket.get();
    ws->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
    ws->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
    m_clients.append(client);

    // Connected before any close below, so a socket closed for its origin or token also leaves
    // m_clients.
    connect(ws, &QWebSocket::disconnected, this, [this, client] { remove(client); });

    // A page of another site must not reach the stream through the operator's browser.
    const QNetworkRequest request = ws->request();
    const QString origin = ws->origin();
    if (!origin.isEmpty()) {
        QString host = QString::fromLatin1(request.rawHeader("Host"));
        if (host.isEmpty())
            host = ws->requestUrl().authority();
        // Only the authority (host and port) of the Origin is compared with the Host header.
        if (QUrl(origin).authority() != host) {
            ws->close(QWebSocketProtocol::CloseCode(kCloseForbiddenOrigin), QStringLiteral("origin not allowed"));
            return;
        }
    }
    const QByteArray header = bearerToken(request.rawHeader("Authorization"));
    if (!header.isEmpty()) {
        // A token given in the header is decided at once; a wrong one gets no second try by
        // message.
        if (!m_checkToken(header)) {
            ws->close(QWebSocketProtocol::CloseCode(kCloseUnauthorized), QStringLiteral("wrong token"));
            return;
        }
        login(client);
        return;
    }
    client->loginTimer = new QTimer(ws);
    client->loginTimer->setSingleShot(true);
    connect(client->loginTimer, &QTimer::timeout, ws, [ws] {
        ws->close(QWebSocketProtocol::CloseCode(kCloseUnauthorized), QStringLiteral("no login"));
        // abort follows close so that a client that never answers the closing handshake is still
        // cut off.
        ws->abort();
    });
    client->loginTimer->start(m_config.eventLoginTimeoutMs);
    connect(ws, &QWebSocket::textMessageReceived, this, [this, client](const QString &message) {
        if (client->loggedIn)
            return;
        // Invalid JSON or a non-object gives an empty object, hence an empty token, and the socket
        // is closed.
        const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
        const QByteArray token = object.value(QStringLiteral("token")).toString().toUtf8();
        if (token.isEmpty() || !m_checkToken(token)) {
            client->socket->close(QWebSocketProtocol::CloseCode(kCloseUnauthorized), QStringLiteral("wrong token"));
            return;
        }
        login(client);
    });
    connect(ws, &QWebSocket::binaryMessageReceived, ws, [ws] {
        ws->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("text only"));
    });
}

void EventStream::login(Client *client)
{
    client->loggedIn = true;
    // Only clients that log in by message have a timer.
    if (client->loginTimer)
        client->loginTimer->stop();
    QJsonObject hello{{QStringLiteral("event"), QStringLiteral("hello")}};
    if (m_snapshot)
        hello.insert(QStringLiteral("state"), m_snapshot());
    client->socket->sendTextMessage(QString::fromUtf8(QJsonDocument(hello).toJson(QJsonDocument::Compact)));
}

void EventStream::broadcast(const QJsonObject &event)
{
    if (m_clients.isEmpty())
        return;
    const QString text = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
    QList<Client *> behind;
    for (Client *client : std::as_const(m_clients)) {
        if (!client->loggedIn)
            continue;
        // A client whose unsent bytes exceed the cap gets nothing more. It is dropped after the
        // loop, because remove edits m_clients.
        if (client->socket->bytesToWrite() > m_config.maxEventBacklogBytes) {
            behind.append(client);
            continue;
        }
        client->socket->sendTextMessage(text);
    }
    for (Client *client : std::as_const(behind)) {
        ++m_dropped;
        client->socket->disconnect(this);
        client->socket->abort();
        remove(client);
    }
}

void EventStream::remove(Client *client)
{
    // A second call for the same client does nothing.
    if (!m_clients.removeOne(client))
        return;
    // Not inside the socket's own signal: let it finish first.
    QWebSocket *socket = client->socket.release();
    // Released from the unique_ptr so that deleting the client leaves the socket to deleteLater.
    socket->disconnect(this);
    socket->deleteLater();
    delete client;
}
