/*
 * Limits what each HTTP connection may send before its bytes reach the request parser.
 * GuardedTcpServer refuses sockets beyond the connection limit and gives each accepted socket a
 * ConnectionGuard before queuing it. The guard peeks at every new chunk and passes it to consume,
 * which alternates between collecting a header block and skipping the announced body;
 * acceptHeaders picks the next mode. reject answers with a JSON error and closes, and a
 * single-shot timer aborts any request that takes too long.
 */
#include "connectionguard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

namespace {
const QByteArray kHeaderEnd = QByteArrayLiteral("\r\n\r\n");
}

// Parented to the socket, so the guard is destroyed with it. The timer runs from the moment the
// connection opens.
ConnectionGuard::ConnectionGuard(QTcpSocket *socket, const RemoteConfig &config)
    : QObject(socket)
    , m_socket(socket)
    , m_maxBodyBytes(config.maxBodyBytes)
    , m_maxHeaderBytes(config.maxHeaderBytes)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(config.requestTimeoutMs);
    connect(m_timer, &QTimer::timeout, m_socket, &QTcpSocket::abort);
    connect(m_socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
    // An answer written: the client has the timeout again for its next request.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        // An empty m_head in Headers mode means the last request was read in full, so this write
        // belongs to its answer. Writes made during a request or a body leave the earlier deadline
        // running.
        if (m_mode == Mode::Headers && m_head.isEmpty())
            m_timer->start();
    });
    m_timer->start();
}

void ConnectionGuard::onReadyRead()
{
    // A connection the server is closing may still announce data: nothing to watch there.
    if (!m_socket->isOpen())
        return;
    switch (m_mode) {
    case Mode::Upgraded:
        return;
    case Mode::Rejected:
        m_socket->readAll();
        return;
    default:
        // Peeked, not read: the parser, connected after the guard, must still find every byte in
        // the socket.
        consume(m_socket->peek(m_socket->bytesAvailable()));
    }
}

void ConnectionGuard::consume(QByteArray data)
{
    while (!data.isEmpty()) {
        // Body bytes are counted off and not kept. Whatever follows the body's last byte is the
        // next request's headers.
        if (m_mode == Mode::Body) {
            const qint64 taken = std::min<qint64>(m_bodyLeft, data.size());
            m_bodyLeft -= taken;
            data.remove(0, taken);
            if (m_bodyLeft == 0)
                m_mode = Mode::Headers;
            continue;
        }
        if (m_mode != Mode::Headers)
            return;
        // Only the part that can still complete the block is searched again.
        const qsizetype searchFrom = std::max<qsizetype>(0, m_head.size() - 3);
        // searchFrom is taken before the append. If earlier bytes ended in "\r\n\r", a "\n"
        // arriving now completes a terminator that starts three bytes back.
        m_head.append(data);
        data.clear();
        const qsizetype end = m_head.indexOf(kHeaderEnd, searchFrom);
        if (end < 0) {
            if (m_head.size() > m_maxHeaderBytes)
                reject(431, "Request Header Fields Too Large", QStringLiteral("request headers too large"));
            return;
        }
        // A block that completes inside one chunk never reached the check above, so its length is
        // checked here.
        if (end > m_maxHeaderBytes) {
            reject(431, "Request Header Fields Too Large", QStringLiteral("request headers too large"));
            return;
        }
        const QByteArray head = m_head.left(end);
        // Bytes after the terminator, whether a body or a pipelined request, go round the loop
        // again.
        data = m_head.mid(end + kHeaderEnd.size());
        m_head.clear();
        if (!acceptHeaders(head))
            return;
    }
}

bool ConnectionGuard::acceptHeaders(const QByteArray &head)
{
    qint64 length = 0;
    bool upgrade = false;
    const QList<QByteArray> lines = head.split('\n');
    // The first line is the request line and is skipped. Trimming each line lets "\r\n" endings
    // split on '\n' work.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            // A repeated Content-Length overwrites the earlier one, so the last value counts.
            length = value.toLongLong(&ok);
            if (!ok || length < 0) {
                reject(400, "Bad Request", QStringLiteral("Content-Length is not a number"));
                return false;
            }
        } else if (name == "transfer-encoding") {
            // Any Transfer-Encoding is refused, whatever its value, so every body's length comes
            // from Content-Length.
            reject(411, "Length Required", QStringLiteral("a body needs Content-Length"));
            return false;
        } else if (name == "upgrade" && value.toLower() == "websocket") {
            upgrade = true;
        }
    }
    if (length > m_maxBodyBytes) {
        reject(413, "Payload Too Large",
               QStringLiteral("body larger than %1 bytes").arg(m_maxBodyBytes));
        return false;
    }
    // Returning false stops consume. From here on the guard leaves the socket alone and the
    // timeout no longer applies.
    if (upgrade) {
        m_mode = Mode::Upgraded;
        m_timer->stop();
        return false;
    }
    m_bodyLeft = length;
    m_mode = length > 0 ? Mode::Body : Mode::Headers;
    return true;
}

void ConnectionGuard::reject(int status, const char *reason, const QString &error)
{
    // Set first, so any readyRead that still arrives only drains the socket.
    m_mode = Mode::Rejected;
    m_timer->stop();
    // Dropped before the parser reads it.
    m_socket->readAll();
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact);
    // For example, 413 gives the status line "HTTP/1.1 413 Payload Too Large".
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    answer += "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
              + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    m_socket->write(answer);
    m_socket->disconnectFromHost();
}

GuardedTcpServer::GuardedTcpServer(const RemoteConfig &config, QObject *parent)
    : QTcpServer(parent)
    , m_config(config)
{
}

void GuardedTcpServer::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    // A socket that cannot take the descriptor is freed before it is counted.
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // A connection over the limit is closed without an answer and never reaches the HTTP server.
    if (m_open >= m_config.maxConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++m_open;
    connect(socket, &QObject::destroyed, this, [this] { --m_open; });
    // Created before addPendingConnection, so the guard's readyRead connection comes ahead of the
    // parser's.
    new ConnectionGuard(socket, m_config);
    addPendingConnection(socket);
}
