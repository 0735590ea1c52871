#pragma once

#include "remoteconfig.h"

#include <QObject>

class MainWindow;
class OscSurface;
class QSettings;
class RemoteServer;
class SecretStore;
class VeskPython;
class WindowRemote;

// Runs the remote control as the settings say (the OSC surface likewise, on its own port,
// without a token but only for the hosts allowed): off by default; when enabled, the server on
// the configured address and port with the access token from the keyring store (made on first
// enable when there is none). apply() is called at start-up, when the secrets have loaded and
// whenever the settings dialog closes; it restarts the server only when something it uses
// changed. What happens is told on the console (message()); a server that cannot start says
// why there and on the status line (notice()).
//
// Main thread only.
class RemoteControl : public QObject
{
    Q_OBJECT

public:
    RemoteControl(MainWindow *window, VeskPython *api, QSettings *settings, SecretStore *secrets,
                  QObject *parent = nullptr);
    ~RemoteControl() override;

    void apply();
    // Stops serving (closing): no request reaches the window any more.
    void shutdown();

    RemoteServer *server() const { return m_server; }
    OscSurface *osc() const { return m_osc; }
    WindowRemote *backend() const { return m_backend; }

Q_SIGNALS:
    void message(const QString &line);
    void notice(const QString &text);

private:
    RemoteConfig readConfig() const;
    void stopServer();
    void applyOsc();

    QSettings *m_settings;
    SecretStore *m_secrets;
    WindowRemote *m_backend;
    RemoteServer *m_server = nullptr;
    OscSurface *m_osc = nullptr;
    // What the OSC surface was started with: address, port and allowed hosts as stored.
    QString m_oscSettings;
    bool m_shutDown = false;
};
