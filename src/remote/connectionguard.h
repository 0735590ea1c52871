#pragma once

#include "remoteconfig.h"

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;
class QTimer;

// Watches one client connection in front of the HTTP server's own request parser, which reads
// whatever arrives whole into memory. Connected to the socket's readyRead before the parser,
// it sees each new chunk first and follows the requests' framing from their headers: a body
// announced larger than the cap, headers larger than theirs or a body without a length is
// answered here (413, 431, 411) and the connection closed, its bytes dropped before the parser
// reads them. A connection that does not complete its next request within the request
// timeout (after opening or after the last answer) is closed: idle keep-alive, half-open and
// slow clients alike. After a WebSocket upgrade the guard steps aside; the event stream
// watches that connection.
//
// Main thread only; a child of its socket.
class ConnectionGuard : public QObject
{
    Q_OBJECT

public:
    ConnectionGuard(QTcpSocket *socket, const RemoteConfig &config);

    bool isUpgraded() const { return m_mode == Mode::Upgraded; }

private:
    enum class Mode { Headers, Body, Upgraded, Rejected };

    void onReadyRead();
    // Follows the framing over `data`, new bytes of the stream.
    void consume(QByteArray data);
    // Reads the header block just completed; false when the request was refused.
    bool acceptHeaders(const QByteArray &head);
    void reject(int status, const char *reason, const QString &error);

    QTcpSocket *m_socket;
    const qint64 m_maxBodyBytes;
    const qint64 m_maxHeaderBytes;
    QTimer *m_timer;
    Mode m_mode = Mode::Headers;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
};

// The listening socket of the remote server: every connection it accepts gets its guard before
// the HTTP server sees it, and connections beyond the limit are closed at once.
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    GuardedTcpServer(const RemoteConfig &config, QObject *parent = nullptr);
    int openConnections() const { return m_open; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    RemoteConfig m_config;
    int m_open = 0;
};
