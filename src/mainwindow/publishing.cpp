/*
 * Carries out the main window's publish, wrap, browse and documentation actions through a
 * Publisher that knows the window only by its hooks. The constructor fills in default warn,
 * process and URL hooks. Each publish action first passes secretsReady(), which parks the action
 * as a member-function pointer and calls it again once the keyring answers. The action then checks
 * its settings, saves the working file, and either starts the uploader with arguments from the
 * static builders or queues a Python command.
 */
#include "publishing.h"

#include "pythonhooks.h"
#include "s3credentials.h"
#include "veskcapture.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QWidget>

namespace {

// Shared by uploaderArguments and consoleLine, so the argument that gets masked is exactly the one
// that carries the password.
const QLatin1String PasswordOption("--password=");

} // namespace

Publisher::Publisher(VeskCapture *client, const QString &applicationDir, Hooks hooks, QWidget *window)
    : QObject(window)
    , m_client(client)
    , m_applicationDir(applicationDir)
    , m_hooks(std::move(hooks))
    , m_window(window)
{
    if (!m_hooks.warn) {
        m_hooks.warn = [this](const QString &title, const QString &text) {
            QMessageBox::warning(m_window, title, text);
        };
    }
    if (!m_hooks.startProcess) {
        // Not waited for and its output not read; the object goes when the process ends, or at
        // once when it cannot start (which the console reports).
        m_hooks.startProcess = [this](const QString &program, const QStringList &arguments) {
            // The process is parented to the window while the window lives, and to the Publisher
            // otherwise, so a process still running is deleted with its parent at the latest.
            auto *process = new QProcess(m_window ? static_cast<QObject *>(m_window) : this);
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
            // A process that never starts emits no finished signal, so only FailedToStart needs
            // its own deleteLater; writeConsole may be empty and is checked.
            connect(process, &QProcess::errorOccurred, process, [this, process](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                if (m_hooks.writeConsole)
                    m_hooks.writeConsole(tr("Could not start %1: %2\n").arg(process->program(), process->errorString()));
                process->deleteLater();
            });
            // The child's output goes straight to this program's own stdout and stderr.
            process->setProcessChannelMode(QProcess::ForwardedChannels);
            process->start(program, arguments);
        };
    }
    if (!m_hooks.openUrl)
        m_hooks.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

QUrl Publisher::documentationUrl()
{
    return QUrl(QStringLiteral("https://docs.veskcapture.com/"));
}

QString Publisher::uploaderPath() const
{
    return QDir(m_applicationDir).filePath(QStringLiteral("Uploader.exe"));
}

int Publisher::appendFlags(const S3Credentials &credentials)
{
    // Example: company and shoot on, project and underscores off gives 1 + 4 = 5.
    return (credentials.appendCompany() ? 1 : 0) + (credentials.appendProject() ? 2 : 0)
           + (credentials.appendShoot() ? 4 : 0) + (credentials.convertSpaces() ? 8 : 0);
}

QStringList Publisher::uploaderArguments(const S3Credentials &credentials, const QString &shoot)
{
    return {QStringLiteral("--dir=") + credentials.basePath(),
            QStringLiteral("--projectid=") + QString::number(credentials.projectId()),
            QStringLiteral("--shoot=") + shoot,
            QStringLiteral("--user=") + credentials.email(),
            PasswordOption + credentials.password(),
            QStringLiteral("--company=") + credentials.company(),
            QStringLiteral("--append=") + QString::number(appendFlags(credentials))};
}

QString Publisher::consoleLine(const QString &program, const QStringList &arguments)
{
    QStringList shown;
    // Any argument that starts with --password= is shown as --password=****; every other argument
    // is shown as given.
    for (const QString &argument : arguments)
        shown.append(argument.startsWith(PasswordOption) ? PasswordOption + QLatin1String("****") : argument);
    return program + QLatin1Char(' ') + shown.join(QLatin1Char(' ')) + QLatin1Char('\n');
}

QStringList Publisher::uploaderArguments() const
{
    // The client is held by a QPointer, so a deleted client gives an empty list.
    if (!m_client)
        return {};
    return uploaderArguments(*m_client->credentials(), m_client->workingFileShoot());
}

bool Publisher::secretsReady(const QString &target, void (Publisher::*action)())
{
    // With no secretsKnown hook the secrets count as known; when that hook is set,
    // whenSecretsKnown must be set too.
    if (!m_hooks.secretsKnown || m_hooks.secretsKnown())
        return true;
    // The action is already parked, so there is no second console line and no second callback.
    if (m_waiting.contains(action))
        return false;
    m_waiting.append(action);
    if (m_hooks.writeConsole)
        m_hooks.writeConsole(tr("Publishing to %1 waits for the desktop keyring to answer.\n").arg(target));
    m_hooks.whenSecretsKnown([this, action] {
        // The action is removed before the call, so the rerun goes through secretsReady again and
        // can park itself once more if needed.
        m_waiting.removeAll(action);
        (this->*action)();
    });
    return false;
}

void Publisher::publishToVesk()
{
    if (!m_client)
        return;
    // This check comes before the credentials are read, so the password is the stored one and not
    // one that is merely not loaded yet.
    if (!secretsReady(QStringLiteral("VeskCapture"), &Publisher::publishToVesk))
        return;
    const S3Credentials &credentials = *m_client->credentials();
    if (credentials.email().isEmpty() || credentials.password().isEmpty()) {
        m_hooks.warn(tr("Error"), tr("Invalid username/password settings"));
        return;
    }
    // The working file is saved before the uploader and project checks, so it is saved even when
    // those checks stop the publish.
    m_hooks.saveTemp();

    const QString uploader = uploaderPath();
    if (!QFileInfo::exists(uploader)) {
        m_hooks.warn(tr("Error"), tr("Could not find") + uploader);
        return;
    }
    // A negative project id means no project is chosen.
    if (credentials.projectId() < 0) {
        m_hooks.warn(tr("Error"), tr("Project not set"));
        return;
    }

    const QStringList arguments = uploaderArguments();
    // The console gets the masked line; the process gets the real password.
    m_hooks.writeConsole(consoleLine(uploader, arguments));
    m_hooks.startProcess(uploader, arguments);
}

void Publisher::runPublishScript(const QStringList &requiredSettings, const QString &invalidText,
                                 const QString &command)
{
    // The first empty value warns and returns before anything is saved or run.
    for (const QString &value : requiredSettings) {
        if (value.isEmpty()) {
            m_hooks.warn(tr("Error"), invalidText);
            return;
        }
    }
    m_hooks.saveTemp();
    m_hooks.runPython(command);
}

void Publisher::publishToShotgrid()
{
    if (!secretsReady(QStringLiteral("ShotGrid"), &Publisher::publishToShotgrid))
        return;
    // The settings are read at call time, after the keyring has answered, so the keys are the
    // stored ones.
    const PublishSettings settings = m_hooks.settings();
    runPublishScript({settings.shotgunUrl, settings.shotgunScript, settings.shotgunKey},
                     tr("Invalid shotgrid settings"), PythonHooks::shotgridPublishGui());
}

void Publisher::publishToFTrack()
{
    if (!secretsReady(QStringLiteral("ftrack"), &Publisher::publishToFTrack))
        return;
    const PublishSettings settings = m_hooks.settings();
    runPublishScript({settings.ftrackUrl, settings.ftrackUser, settings.ftrackKey},
                     tr("Invalid ftrack settings"), PythonHooks::ftrackPublishGui());
}

void Publisher::collectFiles()
{
    m_hooks.runPython(PythonHooks::showHarvest());
}

void Publisher::copySelects()
{
    m_hooks.runPython(PythonHooks::copySelects());
}

void Publisher::doWrapShoot()
{
    // The path goes in as a Python string literal: whatever it holds, it stays data.
    m_hooks.runPython(PythonHooks::publishWrapshoot(m_hooks.workingFile()));
}

void Publisher::onBrowseData()
{
    m_hooks.openUrl(QUrl::fromLocalFile(m_hooks.settings().dataDirectory));
}

void Publisher::onDocumentation()
{
    m_hooks.openUrl(documentationUrl());
}

void Publisher::doLaunchApiDocs()
{
    // The local API documentation is doc/index.html under the application directory.
    m_hooks.openUrl(QUrl::fromLocalFile(QDir(m_applicationDir).filePath(QStringLiteral("doc/index.html"))));
}
