#pragma once

#include <QHostAddress>
#include <QString>

// How the remote server listens and what it allows. The defaults are the program's; tests
// shorten the timeouts.
struct RemoteConfig
{
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8470;
    // Every API request and event stream must present it; never logged.
    QString token;

    // A request body larger than this is refused with 413 before it is read.
    qint64 maxBodyBytes = 64 * 1024;
    // Request line and headers larger than this: the connection is refused (431).
    qint64 maxHeaderBytes = 16 * 1024;
    // A connection must complete its next request this long after it opened or after the last
    // answer; otherwise it is closed (idle keep-alive, half-open and slow clients alike).
    int requestTimeoutMs = 15000;
    // Requests per second each client address may make, with a burst allowance.
    double requestsPerSecond = 50.0;
    int requestBurst = 100;
    // Connections open at once (event streams included); more are closed at once.
    int maxConnections = 512;
    // An event stream that has this much not yet sent is dropped: a client that does not read
    // must not grow the program's memory.
    qint64 maxEventBacklogBytes = 1024 * 1024;
    // An event stream must log in (token) this soon after it opened.
    int eventLoginTimeoutMs = 5000;

    // Whether `address` is a loopback address (127.0.0.0/8, ::1).
    bool isLoopback() const { return address.isLoopback(); }
};
