/*
 * Receives OSC datagrams on a Qt UDP socket, drops those from senders that senderAllowed rejects,
 * decodes the rest with liblo and maps each path to a RemoteBackend action or to a change in the
 * list of feedback clients. Feedback clients are kept as address and port in m_clients. They get
 * recording and take state when they register and whenever the backend emits recordingChanged, and
 * source A's timecode text each second. start must bind the socket before anything is heard, and
 * the timecode timer runs only after that. Datagrams from hosts not allowed, ones liblo cannot
 * decode and ones with an unknown path are counted in m_ignored.
 */
#include "oscsurface.h"

#include <QJsonObject>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

#include <lo/lo.h>

#include <memory>

namespace {
constexpr int kTimecodeMs = 1000;

// Frees a liblo message when its owner goes out of scope, so handle() and send() release it on
// every early return too.
struct MessageDeleter
{
    void operator()(lo_message message) const { lo_message_free(message); }
};
using Message = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageDeleter>;

// The sender as an IPv4 address when it is one mapped into IPv6.
QHostAddress plain(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}
} // namespace

OscSurface::OscSurface(RemoteBackend *backend, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_socket(new QUdpSocket(this))
    , m_timecodeTimer(new QTimer(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &OscSurface::readPending);
    // State feedback follows the backend's signal rather than the OSC message, so a record or stop
    // from any surface reaches every registered client.
    connect(m_backend, &RemoteBackend::recordingChanged, this, [this] { sendState(); });
    m_timecodeTimer->setInterval(kTimecodeMs);
    connect(m_timecodeTimer, &QTimer::timeout, this, [this] {
        if (m_clients.isEmpty())
            return;
        // Only source A is sent; a missing "timecodeA" or "timecode" key yields an empty string,
        // which still goes out as an OSC string.
        const QJsonObject a = m_backend->timecode().value(QStringLiteral("timecodeA")).toObject();
        sendToAll("/vesk/state/timecode", a.value(QStringLiteral("timecode")).toString());
    });
}

OscSurface::~OscSurface() = default;

QList<QHostAddress> OscSurface::parseHosts(const QString &text, QStringList *invalid)
{
    QList<QHostAddress> hosts;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
        const QHostAddress address(part);
        if (address.isNull()) {
            if (invalid)
                invalid->append(part);
            continue;
        }
        // Stored in the same plain form that senderAllowed compares, so a mapped sender matches
        // its listed IPv4 host.
        hosts.append(plain(address));
    }
    return hosts;
}

bool OscSurface::start(const OscConfig &config, QString *error)
{
    m_config = config;
    // The timecode timer starts only after a successful bind, so a failed start sends nothing.
    if (!m_socket->bind(config.address, config.port)) {
        *error = tr("OSC could not listen on %1 port %2: %3")
                     .arg(config.address.toString())
                     .arg(config.port)
                     .arg(m_socket->errorString());
        return false;
    }
    m_timecodeTimer->start();
    return true;
}

quint16 OscSurface::port() const
{
    return m_socket->localPort();
}

bool OscSurface::senderAllowed(const OscConfig &config, const QHostAddress &sender)
{
    const QHostAddress address = plain(sender);
    if (address.isLoopback())
        return true;
    // Loopback senders have already passed; bound to loopback, every other host is refused even if
    // listed, and otherwise an empty allowedHosts admits only this computer.
    if (config.address.isLoopback())
        return false;
    return config.allowedHosts.contains(address);
}

void OscSurface::readPending()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid())
            continue;
        if (!senderAllowed(m_config, datagram.senderAddress())) {
            ++m_ignored;
            continue;
        }
        handle(datagram.data(), plain(datagram.senderAddress()), quint16(datagram.senderPort()));
    }
}

void OscSurface::handle(const QByteArray &datagram, const QHostAddress &sender, quint16 senderPort)
{
    // This is a mutable copy, because liblo's path and deserialise calls take a non-const buffer.
    QByteArray data = datagram;
    const char *pathText = lo_get_path(data.data(), data.size());
    if (!pathText) {
        ++m_ignored;
        return;
    }
    const QByteArray path(pathText);
    int result = 0;
    const Message message(lo_message_deserialise(data.data(), size_t(data.size()), &result));
    if (!message || result != 0) {
        ++m_ignored;
        return;
    }
    const int argc = lo_message_get_argc(message.get());
    // With no arguments the type string is empty, and text() and the register check test argc
    // before reading it.
    const QByteArray types(argc > 0 ? lo_message_get_types(message.get()) : "");
    lo_arg **argv = lo_message_get_argv(message.get());
    // Yields argument `index` as UTF-8 only when it is an OSC string or symbol; a missing or
    // other-typed argument gives nullopt, so "/vesk/mark 5" marks with an empty name.
    const auto text = [&](int index) -> std::optional<QString> {
        if (index >= argc || (types.at(index) != LO_STRING && types.at(index) != LO_SYMBOL))
            return std::nullopt;
        return QString::fromUtf8(&argv[index]->s);
    };
    const Client sender_{sender, senderPort};

    RemoteBackend::Outcome outcome;
    if (path == "/vesk/record") {
        outcome = m_backend->record();
    } else if (path == "/vesk/stop") {
        outcome = m_backend->stop();
    } else if (path == "/vesk/next") {
        outcome = m_backend->nextShot();
    } else if (path == "/vesk/prev") {
        outcome = m_backend->previousShot();
    } else if (path == "/vesk/mark") {
        outcome = m_backend->mark(text(0).value_or(QString()));
    } else if (path == "/vesk/shot") {
        const std::optional<QString> shot = text(0);
        if (!shot || shot->trimmed().isEmpty())
            outcome = RemoteBackend::Refusal{400, tr("/vesk/shot needs the shot name (s).")};
        else
            outcome = m_backend->setShot(*shot);
    } else if (path == "/vesk/register") {
        Client client = sender_;
        // An int32 in 1..65535 redirects feedback: a sender at port 9000 sending "/vesk/register
        // 8000" is stored with port 8000, and any other argument keeps 9000.
        if (argc > 0 && types.at(0) == LO_INT32 && argv[0]->i > 0 && argv[0]->i < 65536)
            client.port = quint16(argv[0]->i);
        // The same address and port are not stored twice but still get the state again; once
        // kMaxClients (32) are stored, the oldest registration is dropped to make room.
        if (!m_clients.contains(client)) {
            if (m_clients.size() >= kMaxClients)
                m_clients.removeFirst();
            m_clients.append(client);
        }
        const QJsonObject state = m_backend->state();
        // int() makes the QVariant an Int, so send() encodes 0 or 1 as int32 rather than as text.
        send(client, "/vesk/state/recording", int(state.value(QStringLiteral("recording")).toBool()));
        send(client, "/vesk/state/take", state.value(QStringLiteral("takeName")).toString());
        return;
    } else if (path == "/vesk/unregister") {
        // Removes every registration from this address, whatever its port.
        m_clients.removeIf([&](const Client &c) { return c.address == sender; });
        return;
    } else {
        ++m_ignored;
        return;
    }
    // A refusal goes as /vesk/error to each registered client at the sender's address, on any of
    // its ports; a sender that never registered gets no reply.
    if (outcome) {
        for (const Client &client : std::as_const(m_clients)) {
            if (client.address == sender)
                send(client, "/vesk/error", outcome->error);
        }
    }
}

void OscSurface::sendState()
{
    if (m_clients.isEmpty())
        return;
    const QJsonObject state = m_backend->state();
    sendToAll("/vesk/state/recording", int(state.value(QStringLiteral("recording")).toBool()));
    sendToAll("/vesk/state/take", state.value(QStringLiteral("takeName")).toString());
}

void OscSurface::sendToAll(const char *path, const QVariant &value)
{
    for (const Client &client : std::as_const(m_clients))
        send(client, path, value);
}

void OscSurface::send(const Client &client, const char *path, const QVariant &value)
{
    const Message message(lo_message_new());
    if (value.typeId() == QMetaType::Int)
        lo_message_add_int32(message.get(), value.toInt());
    else
        lo_message_add_string(message.get(), value.toString().toUtf8().constData());
    size_t size = 0;
    void *bytes = lo_message_serialise(message.get(), path, nullptr, &size);
    if (!bytes)
        return;
    m_socket->writeDatagram(static_cast<const char *>(bytes), qint64(size), client.address, client.port);
    free(bytes);
}
