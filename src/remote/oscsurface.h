#pragma once

#include "remotebackend.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

class QTimer;
class QUdpSocket;

// How the OSC surface listens. On a loopback address only this computer can reach it; on any
// other address only the hosts listed (and this computer) are heard.
struct OscConfig
{
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8471;
    QList<QHostAddress> allowedHosts;
};

// The OSC surface for button panels and show-control software, over UDP:
//   /vesk/record, /vesk/stop, /vesk/mark s, /vesk/shot s, /vesk/next, /vesk/prev
// drive the backend (the window's own actions), and
//   /vesk/register [i port], /vesk/unregister
// add or remove the sender (at its own port, or the one given) as a feedback client, which
// then receives /vesk/state/recording i, /vesk/state/take s (at once and on every record and
// stop) and /vesk/state/timecode s (once a second). A refused action is answered with
// /vesk/error s to a registered sender. Messages are read with liblo's OSC decoding; the
// socket is Qt's, bound to the configured address only.
//
// Main thread only.
class OscSurface : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxClients = 32;

    explicit OscSurface(RemoteBackend *backend, QObject *parent = nullptr);
    ~OscSurface() override;

    // False, with the reason in `error`, when the address cannot be bound.
    bool start(const OscConfig &config, QString *error);
    quint16 port() const;
    int clientCount() const { return int(m_clients.size()); }
    // Messages ignored: from a host not allowed, or not valid OSC.
    int ignoredCount() const { return m_ignored; }

    // Whether a message from `sender` is heard: always from this computer; from elsewhere only
    // on an address other than loopback, and only from the hosts listed.
    static bool senderAllowed(const OscConfig &config, const QHostAddress &sender);
    // Parses "a, b c" into addresses; the texts that are not addresses go to `invalid`.
    static QList<QHostAddress> parseHosts(const QString &text, QStringList *invalid = nullptr);

private:
    struct Client
    {
        QHostAddress address;
        quint16 port = 0;
        bool operator==(const Client &other) const = default;
    };
    void readPending();
    void handle(const QByteArray &datagram, const QHostAddress &sender, quint16 senderPort);
    void sendState();
    void send(const Client &client, const char *path, const QVariant &value);
    void sendToAll(const char *path, const QVariant &value);

    RemoteBackend *m_backend;
    QUdpSocket *m_socket;
    QTimer *m_timecodeTimer;
    OscConfig m_config;
    QList<Client> m_clients;
    int m_ignored = 0;
};
