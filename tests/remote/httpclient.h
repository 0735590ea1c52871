/*
 * Builds raw HTTP/1.1 requests and reads a single reply, for tests that must control every byte on
 * the wire. httpRequest assembles the request line, Host, an optional bearer token and, with a
 * body, its type and length. sendRaw connects to localhost, writes the bytes and hands the socket
 * to readReply. readReply splits head from body and fills status, head, body and the closed flag
 * of an HttpReply.
 */
#pragma once

// A raw HTTP/1.1 client for tests: sends exactly the bytes given (so a test can send what no
// well-behaved client would) and reads one answer, bounded in time.

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

struct HttpReply
{
    int status = 0;          // 0: no answer
    QByteArray head;
    QByteArray body;
    bool closed = false;     // the server closed the connection
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // Header names match case-insensitively against the trimmed text before the first colon; the
    // status line has no colon and is skipped, and a missing header gives an empty array.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

inline QByteArray httpRequest(const QByteArray &method, const QByteArray &path, const QByteArray &token,
                              const QByteArray &body = {}, const QByteArray &extraHeaders = {},
                              const QByteArray &contentType = "application/json")
{
    QByteArray raw = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!token.isEmpty())
        raw += "Authorization: Bearer " + token + "\r\n";
    if (!body.isEmpty())
        raw += "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Each extra header must end in CRLF itself, because only the blank line follows.
    raw += extraHeaders;
    raw += "\r\n" + body;
    return raw;
}

// Reads one answer from a connected socket.
inline HttpReply readReply(QTcpSocket &socket, int timeoutMs = 5000)
{
    HttpReply reply;
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    qint64 wanted = -1;
    qsizetype headEnd = -1;
    while (clock.elapsed() < timeoutMs) {
        data += socket.readAll();
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            reply.head = data.left(headEnd);
            // The status code is taken from characters 9 to 11 of the status line: "HTTP/1.1 404
            // Not Found" gives 404.
            reply.status = reply.head.mid(9, 3).toInt();
            const QByteArray length = reply.header("Content-Length");
            wanted = length.isEmpty() ? -1 : length.toLongLong();
        }
        // The reply is complete once the bytes after the 4-byte blank line reach Content-Length;
        // with no Content-Length the loop runs until close or time-out.
        if (headEnd >= 0 && wanted >= 0 && data.size() - headEnd - 4 >= wanted)
            break;
        if (socket.state() != QAbstractSocket::ConnectedState) {
            data += socket.readAll();
            reply.closed = true;
            break;
        }
        socket.waitForReadyRead(20);
        QCoreApplication::processEvents();
    }
    if (headEnd >= 0)
        reply.body = data.mid(headEnd + 4, wanted >= 0 ? wanted : -1);
    return reply;
}

// Opens a connection, sends `raw`, reads the answer and closes.
inline HttpReply sendRaw(quint16 port, const QByteArray &raw, int timeoutMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A failed connection returns a default reply, with status 0.
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(raw);
    socket.flush();
    return readReply(socket, timeoutMs);
}
