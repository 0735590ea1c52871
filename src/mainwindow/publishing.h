#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;
class S3Credentials;
class VeskCapture;

// The settings dialog's values that publishing needs, read when an action runs.
struct PublishSettings
{
    QString shotgunUrl;
    QString shotgunScript;
    QString shotgunKey;
    QString ftrackUrl;
    QString ftrackUser;
    QString ftrackKey;
    QString dataDirectory;
};

// The Publish, Wrap Shoot, Browse Data and documentation actions of the main window: the shoot
// is handed to the uploader program or to the package's ShotGrid and ftrack scripts, and data
// and documentation are opened on the desktop.
//
// What belongs to the window comes in as hooks, so each of the window's slots is one call here.
// Main thread only.
class Publisher : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        // Saves the working file (the window's `saveTemp`).
        std::function<void()> saveTemp;
        // Queues one line of Python (the window's `runPython`).
        std::function<void(const QString &command)> runPython;
        // Writes to the console, which also logs it.
        std::function<void(const QString &text)> writeConsole;
        // The settings dialog's current values.
        std::function<PublishSettings()> settings;
        // The working file's path.
        std::function<QString()> workingFile;
        // Left empty, these three use a warning box on the window, a detached child process of
        // the window and the desktop's URL handler.
        std::function<void(const QString &title, const QString &text)> warn;
        std::function<void(const QString &program, const QStringList &arguments)> startProcess;
        std::function<void(const QUrl &url)> openUrl;
        // Whether the keyring has answered, so that the settings and the login hold the stored
        // keys and password, and a call that runs a function once it has. Left empty, the
        // secrets count as known.
        std::function<bool()> secretsKnown;
        std::function<void(std::function<void()> then)> whenSecretsKnown;
    };

    // `client` gives the login, the choice and the working file's shoot; `applicationDir` holds
    // the uploader and "doc/index.html"; `window` parents boxes and processes.
    Publisher(VeskCapture *client, const QString &applicationDir, Hooks hooks, QWidget *window);

    // The product's documentation page.
    static QUrl documentationUrl();
    // "Uploader.exe" in the application directory.
    QString uploaderPath() const;

    // The uploader's command line, one argument each: --dir, --projectid, --shoot, --user,
    // --password, --company, --append.
    static QStringList uploaderArguments(const S3Credentials &credentials, const QString &shoot);
    // The uploader's command line for the client's login, choice and working-file shoot.
    QStringList uploaderArguments() const;
    // The path flags as --append gives them: 1 company, 2 project, 4 shoot, 8 underscores.
    static int appendFlags(const S3Credentials &credentials);
    // The console line for starting `program`: the arguments joined by spaces, the password
    // shown as "****", and a line break.
    static QString consoleLine(const QString &program, const QStringList &arguments);

public Q_SLOTS:
    void collectFiles();
    void publishToVesk();
    void publishToShotgrid();
    void publishToFTrack();
    void copySelects();
    void doWrapShoot();
    void onBrowseData();
    void onDocumentation();
    void doLaunchApiDocs();

private:
    // False, when the keyring has not answered yet: `action` then runs again once it has (one
    // console line says so; asking again meanwhile adds nothing). A publishing action must
    // never run with a key or password that is merely not read yet.
    bool secretsReady(const QString &target, void (Publisher::*action)());
    // Warns with `invalidText` when a required setting is empty; otherwise saves and runs `command`.
    void runPublishScript(const QStringList &requiredSettings, const QString &invalidText, const QString &command);

    QPointer<VeskCapture> m_client;
    QString m_applicationDir;
    Hooks m_hooks;
    QPointer<QWidget> m_window;
    // The actions waiting for the keyring.
    QList<void (Publisher::*)()> m_waiting;
};
