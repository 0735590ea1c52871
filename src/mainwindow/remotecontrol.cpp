/*
 * Keeps the remote-control server and the OSC surface in step with the stored settings; both are
 * handed the same WindowRemote backend. Each apply() reconciles both, the OSC surface first and
 * then the server, and starts, restarts or stops each only when its inputs changed. The server's
 * token comes from the SecretStore, whose loaded and token-change signals call apply() again.
 * shutdown() sets a flag that makes every later apply() return at once.
 */
#include "remotecontrol.h"

#include "oscsurface.h"
#include "remoteserver.h"
#include "secretstore.h"
#include "settingskeys.h"
#include "windowremote.h"

#include <QSettings>

RemoteControl::RemoteControl(MainWindow *window, VeskPython *api, QSettings *settings, SecretStore *secrets,
                             QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_secrets(secrets)
    , m_backend(new WindowRemote(window, api, this))
{
    connect(m_secrets, &SecretStore::loaded, this, &RemoteControl::apply);
    // Only a change of the remote token matters here; other secrets leave the server as it is.
    connect(m_secrets, &SecretStore::valueChanged, this, [this](SecretStore::Secret secret) {
        if (secret == SecretStore::RemoteToken)
            apply();
    });
}

RemoteControl::~RemoteControl()
{
    // The server and OSC surface are deleted here, before QObject's destructor deletes the
    // remaining children such as the backend.
    shutdown();
}

RemoteConfig RemoteControl::readConfig() const
{
    RemoteConfig config;
    config.address = QHostAddress(SettingsKeys::read(*m_settings, SettingsKeys::RemoteAddress).trimmed());
    config.port = quint16(SettingsKeys::read(*m_settings, SettingsKeys::RemotePort));
    config.token = m_secrets->value(SecretStore::RemoteToken);
    return config;
}

void RemoteControl::apply()
{
    if (m_shutDown)
        return;
    applyOsc();
    if (!SettingsKeys::read(*m_settings, SettingsKeys::RemoteEnabled)) {
        if (m_server) {
            stopServer();
            Q_EMIT message(tr("Remote control: stopped."));
        }
        return;
    }
    // The token is in the keyring: wait for it rather than making a new one over it.
    if (!m_secrets->isLoaded())
        return;
    if (m_secrets->value(SecretStore::RemoteToken).isEmpty()) {
        // First enable: a token of its own. Setting it calls apply() again.
        m_secrets->setValue(SecretStore::RemoteToken, RemoteServer::generateToken());
        return;
    }
    const RemoteConfig config = readConfig();
    // An unchanged address, port and token keeps the running server, so closing the settings
    // dialog does not restart it.
    if (m_server && m_server->config().address == config.address && m_server->config().port == config.port
        && m_server->config().token == config.token)
        return;
    // If the new server then fails to start, no server is left and m_server stays null.
    stopServer();
    auto *server = new RemoteServer(m_backend, config, this);
    QString error;
    if (!server->start(&error)) {
        delete server;
        Q_EMIT message(tr("Remote control: %1").arg(error));
        Q_EMIT notice(error);
        return;
    }
    m_server = server;
    const QString host = config.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + config.address.toString() + QLatin1Char(']')
                             : config.address.toString();
    Q_EMIT message(tr("Remote control: listening on http://%1:%2/").arg(host).arg(server->port()));
}

void RemoteControl::shutdown()
{
    // The flag is set first, so apply() calls from later secret-store signals return at once.
    m_shutDown = true;
    stopServer();
    delete m_osc;
    m_osc = nullptr;
}

void RemoteControl::stopServer()
{
    delete m_server;
    m_server = nullptr;
}

void RemoteControl::applyOsc()
{
    using namespace SettingsKeys;
    if (!read(*m_settings, OscEnabled)) {
        if (m_osc) {
            delete m_osc;
            m_osc = nullptr;
            m_oscSettings.clear();
            Q_EMIT message(tr("OSC: stopped."));
        }
        return;
    }
    const QString address = read(*m_settings, OscAddress).trimmed();
    const int port = read(*m_settings, OscPort);
    const QString hosts = read(*m_settings, OscAllowedHosts);
    const QString settings = address + QLatin1Char('|') + QString::number(port) + QLatin1Char('|') + hosts;
    // A surface that failed to start leaves m_osc null, so the next apply() tries again even with
    // the same settings.
    if (m_osc && settings == m_oscSettings)
        return;
    delete m_osc;
    m_osc = nullptr;
    OscConfig config;
    config.address = QHostAddress(address);
    config.port = quint16(port);
    QStringList invalid;
    config.allowedHosts = OscSurface::parseHosts(hosts, &invalid);
    // Invalid entries are reported but do not stop the surface, which starts with the hosts that
    // parseHosts returned.
    if (!invalid.isEmpty())
        Q_EMIT message(tr("OSC: not IP addresses, ignored: %1").arg(invalid.join(QStringLiteral(", "))));
    if (config.address.isNull()) {
        Q_EMIT message(tr("OSC: the listen address %1 is not an IP address.").arg(address));
        return;
    }
    auto *osc = new OscSurface(m_backend, this);
    QString error;
    if (!osc->start(config, &error)) {
        delete osc;
        Q_EMIT message(tr("OSC: %1").arg(error));
        Q_EMIT notice(error);
        return;
    }
    m_osc = osc;
    m_oscSettings = settings;
    // The message counts a loopback address or an empty host list as this computer only.
    Q_EMIT message(config.address.isLoopback() || config.allowedHosts.isEmpty()
                       ? tr("OSC: listening on %1 port %2 for this computer only.").arg(address).arg(osc->port())
                       : tr("OSC: listening on %1 port %2 for %3.")
                             .arg(address)
                             .arg(osc->port())
                             .arg(hosts));
}
