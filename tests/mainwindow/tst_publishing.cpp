/*
 * Tests Publisher, which turns the S3Credentials attached to a VeskCapture client into an uploader
 * command line and asks the window, through a set of hooks, to save, run Python, write to the
 * console, warn, start a process or open a URL. WindowDouble stands in for the window: each hook
 * appends a line to an ordered event list or records a started process or an opened URL, so a test
 * can compare the exact sequence of requests. init builds a fresh temporary app directory, client,
 * credentials and double for every test function. makeUploader places a script named Uploader.exe
 * in that directory, which is the path the publisher reports as its uploader.
 */
#include "publishing.h"
#include "s3credentials.h"
#include "veskcapture.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>

// Records what the publisher asks of the window, in order.
struct WindowDouble
{
    // Ordered log whose entries start with "save", "python: ", "console: ", "warn: title/text" or
    // "start".
    QStringList events;
    PublishSettings settings;
    QString workingFile;
    QList<QStringList> started;  // program, then its arguments
    QList<QUrl> opened;

    // The lambdas capture this, so the double must outlive the publisher, and settings and
    // workingFile are read at each call; with realProcesses the startProcess hook stays empty, and
    // tests that pass true expect the uploader script actually to run.
    Publisher::Hooks hooks(bool realProcesses)
    {
        Publisher::Hooks hooks;
        hooks.saveTemp = [this] { events.append(QStringLiteral("save")); };
        hooks.runPython = [this](const QString &command) { events.append(QStringLiteral("python: ") + command); };
        hooks.writeConsole = [this](const QString &text) { events.append(QStringLiteral("console: ") + text); };
        hooks.settings = [this] { return settings; };
        hooks.workingFile = [this] { return workingFile; };
        hooks.warn = [this](const QString &title, const QString &text) {
            events.append(QStringLiteral("warn: ") + title + QLatin1Char('/') + text);
        };
        if (!realProcesses) {
            hooks.startProcess = [this](const QString &program, const QStringList &arguments) {
                events.append(QStringLiteral("start"));
                started.append(QStringList{program} + arguments);
            };
        }
        hooks.openUrl = [this](const QUrl &url) { opened.append(url); };
        return hooks;
    }
};

class PublishingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void appendFlags_data();
    void appendFlags();
    void uploaderCommandLine();
    void publishToVesk_data();
    void publishToVesk();
    void uploaderReceivesPasswordConsoleDoesNot();
    void uploaderThatCannotStartIsReported();
    void publishingScripts_data();
    void publishingScripts();
    void packageActionsRunWithoutSaving();
    void desktopUrls();

private:
    std::unique_ptr<Publisher> makePublisher(bool realProcesses = false);
    void makeUploader(const QByteArray &script);

    std::unique_ptr<QTemporaryDir> m_appDir;
    std::unique_ptr<VeskCapture> m_client;
    std::unique_ptr<S3Credentials> m_credentials;
    WindowDouble m_window;
};

void PublishingTest::init()
{
    m_appDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_appDir->isValid());
    m_client = std::make_unique<VeskCapture>(nullptr);
    m_credentials = std::make_unique<S3Credentials>();
    m_client->setCredentials(m_credentials.get());
    // Reset by assignment, so the same object the hooks point at starts each test with empty logs.
    m_window = WindowDouble();
}

std::unique_ptr<Publisher> PublishingTest::makePublisher(bool realProcesses)
{
    return std::make_unique<Publisher>(m_client.get(), m_appDir->path(), m_window.hooks(realProcesses), nullptr);
}

void PublishingTest::makeUploader(const QByteArray &script)
{
    // Named Uploader.exe on every platform; its contents are a script, and the owner execute bit
    // lets it run as one.
    QFile uploader(m_appDir->filePath(QStringLiteral("Uploader.exe")));
    QVERIFY(uploader.open(QIODevice::WriteOnly));
    uploader.write(script);
    uploader.close();
    uploader.setPermissions(uploader.permissions() | QFile::ExeOwner);
}

void PublishingTest::appendFlags_data()
{
    QTest::addColumn<QString>("flags");  // c(ompany) p(roject) s(hoot) u(nderscores)
    QTest::addColumn<int>("value");

    // The rows pair the flags: company and shoot give 5, project and underscores give 10, all four
    // give 15 = 5 + 10, none gives 0.
    QTest::newRow("company and shoot") << "cs" << 5;
    QTest::newRow("project and underscores") << "pu" << 10;
    QTest::newRow("all") << "cpsu" << 15;
    QTest::newRow("none") << "" << 0;
}

void PublishingTest::appendFlags()
{
    QFETCH(QString, flags);
    QFETCH(int, value);
    m_credentials->setAppendCompany(flags.contains(QLatin1Char('c')));
    m_credentials->setAppendProject(flags.contains(QLatin1Char('p')));
    m_credentials->setAppendShoot(flags.contains(QLatin1Char('s')));
    m_credentials->setConvertSpaces(flags.contains(QLatin1Char('u')));
    QCOMPARE(Publisher::appendFlags(*m_credentials), value);
    // The append flag is always the last argument, even with an empty shoot.
    QCOMPARE(Publisher::uploaderArguments(*m_credentials, QString()).last(), QStringLiteral("--append=%1").arg(value));
}

void PublishingTest::uploaderCommandLine()
{
    m_credentials->set(QStringLiteral("op@stage.test"), QStringLiteral("pa ss"));
    m_credentials->setBasePath(QStringLiteral("/data/shoots"));
    m_credentials->setProjectId(42);
    m_credentials->setCompany(QStringLiteral("My Co"));
    // With project and underscores off the result is --append=5, so fresh credentials must have
    // company and shoot on.
    m_credentials->setAppendProject(false);
    m_credentials->setConvertSpaces(false);

    const QStringList arguments = Publisher::uploaderArguments(*m_credentials, QStringLiteral("Day 1"));
    // The base path gains a trailing slash; values with spaces stay unquoted in single arguments;
    // the password is the fifth argument.
    QCOMPARE(arguments, (QStringList{"--dir=/data/shoots/", "--projectid=42", "--shoot=Day 1", "--user=op@stage.test",
                                     "--password=pa ss", "--company=My Co", "--append=5"}));
    // The console line joins program and arguments with spaces, shows the password as **** and
    // ends with a newline.
    QCOMPARE(Publisher::consoleLine(QStringLiteral("/app/Uploader.exe"), arguments),
             QStringLiteral("/app/Uploader.exe --dir=/data/shoots/ --projectid=42 --shoot=Day 1 --user=op@stage.test "
                            "--password=**** --company=My Co --append=5\n"));
}

void PublishingTest::publishToVesk_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("uploader");
    QTest::addColumn<int>("projectId");
    QTest::addColumn<QStringList>("events");  // "{uploader}" stands for the uploader's path

    // Missing e-mail or password warns before any save; a missing uploader or a project of -1
    // saves first and then warns.
    QTest::newRow("no e-mail") << "" << "pw" << true << 3
                               << QStringList{"warn: Error/Invalid username/password settings"};
    QTest::newRow("no password") << "op@stage.test" << "" << true << 3
                                 << QStringList{"warn: Error/Invalid username/password settings"};
    QTest::newRow("no uploader") << "op@stage.test" << "pw" << false << 3
                                 << QStringList{"save", "warn: Error/Could not find{uploader}"};
    QTest::newRow("no project") << "op@stage.test" << "pw" << true << -1
                                << QStringList{"save", "warn: Error/Project not set"};
    // --append=15 because fresh credentials have all four append flags on, as appendFlags and
    // uploaderCommandLine imply.
    QTest::newRow("started") << "op@stage.test" << "pw" << true << 3
                             << QStringList{"save",
                                            "console: {uploader} --dir=/data/ --projectid=3 --shoot=Day 1 "
                                            "--user=op@stage.test --password=**** --company=Co --append=15\n",
                                            "start"};
}

void PublishingTest::publishToVesk()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, uploader);
    QFETCH(int, projectId);
    QFETCH(QStringList, events);

    // The script only has to exist here, since startProcess is replaced by the double.
    if (uploader)
        makeUploader("#!/bin/sh\n");
    m_credentials->set(email, password);
    m_credentials->setBasePath(QStringLiteral("/data"));
    m_credentials->setCompany(QStringLiteral("Co"));
    m_credentials->setProjectId(projectId);
    // The shoot comes from the client's working file and appears as --shoot=Day 1.
    m_client->setWorkingFileShoot(QStringLiteral("Day 1"));
    const auto publisher = makePublisher();

    publisher->publishToVesk();

    const QString uploaderPath = m_appDir->filePath(QStringLiteral("Uploader.exe"));
    QCOMPARE(publisher->uploaderPath(), uploaderPath);
    events.replaceInStrings(QStringLiteral("{uploader}"), uploaderPath);
    QCOMPARE(m_window.events, events);
    // Only the row that starts the uploader checks that the real process gets the real password.
    if (events.last() == QLatin1String("start")) {
        QCOMPARE(m_window.started.size(), 1);
        QCOMPARE(m_window.started.first().first(), uploaderPath);
        QVERIFY(m_window.started.first().contains(QStringLiteral("--password=pw")));
    }
}

void PublishingTest::uploaderReceivesPasswordConsoleDoesNot()
{
    // The script writes one argument per line into a .part file and renames it; QTRY waits up to
    // 10 s because the process runs on its own.
    const QString received = m_appDir->filePath(QStringLiteral("received.txt"));
    // Written aside and renamed, so the file appears complete.
    makeUploader(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.part'\n"
                                "mv '%1.part' '%1'\n")
                     .arg(received).toUtf8());
    m_credentials->set(QStringLiteral("op@stage.test"), QStringLiteral("top secret"));
    m_credentials->setProjectId(7);
    const auto publisher = makePublisher(true);

    publisher->publishToVesk();

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(received), 10000);
    QFile file(received);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList arguments = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Seven arguments with the password at index 4, the order shown in uploaderCommandLine.
    QCOMPARE(arguments.size(), 7);
    QCOMPARE(arguments.at(4), QStringLiteral("--password=top secret"));
    // Nothing the window shows or logs holds the password.
    QVERIFY(!m_window.events.join(QLatin1Char('|')).contains(QLatin1String("top secret")));
    QVERIFY(m_window.events.join(QLatin1Char('|')).contains(QLatin1String("--password=**** ")));
}

void PublishingTest::uploaderThatCannotStartIsReported()
{
    makeUploader("not a program");
    // Read and write permission only, so starting it fails; the wait ends when the last event
    // reports that.
    QFile::setPermissions(m_appDir->filePath(QStringLiteral("Uploader.exe")), QFile::ReadOwner | QFile::WriteOwner);
    m_credentials->set(QStringLiteral("op@stage.test"), QStringLiteral("pw"));
    m_credentials->setProjectId(7);
    const auto publisher = makePublisher(true);

    publisher->publishToVesk();

    QTRY_VERIFY_WITH_TIMEOUT(m_window.events.last().startsWith(QLatin1String("console: Could not start ")), 10000);
}

void PublishingTest::publishingScripts_data()
{
    QTest::addColumn<bool>("shotgrid");
    QTest::addColumn<int>("emptyField");  // 0..2: this service's url, script/user or key is empty; -1 none
    QTest::addColumn<bool>("otherEmpty");  // the other service's url is empty

    // For each service: four emptyField values (-1 to 2) plus one row with the other service
    // empty, ten rows in all.
    for (const bool shotgrid : {true, false}) {
        const char *name = shotgrid ? "shotgrid" : "ftrack";
        for (int empty = -1; empty < 3; ++empty)
            QTest::addRow("%s, empty field %d", name, empty) << shotgrid << empty << false;
        QTest::addRow("%s, other service empty", name) << shotgrid << -1 << true;
    }
}

void PublishingTest::publishingScripts()
{
    QFETCH(bool, shotgrid);
    QFETCH(int, emptyField);
    QFETCH(bool, otherEmpty);

    PublishSettings &settings = m_window.settings;
    settings = {"https://sg.example", "script", "sg-key", "https://ft.example", "user", "ft-key", QString()};
    const std::array<QString *, 3> shotgridFields{&settings.shotgunUrl, &settings.shotgunScript, &settings.shotgunKey};
    const std::array<QString *, 3> ftrackFields{&settings.ftrackUrl, &settings.ftrackUser, &settings.ftrackKey};
    // Arrays of pointers into m_window.settings, so clearing through own or other edits what the
    // settings hook returns.
    const auto &own = shotgrid ? shotgridFields : ftrackFields;
    const auto &other = shotgrid ? ftrackFields : shotgridFields;
    if (emptyField >= 0)
        own[emptyField]->clear();
    if (otherEmpty)
        other[0]->clear();
    const auto publisher = makePublisher();

    if (shotgrid)
        publisher->publishToShotgrid();
    else
        publisher->publishToFTrack();

    // Any empty field of the chosen service gives only a warning, with no save; an empty url of
    // the other service changes nothing.
    if (emptyField >= 0) {
        QCOMPARE(m_window.events, QStringList{shotgrid ? "warn: Error/Invalid shotgrid settings"
                                                       : "warn: Error/Invalid ftrack settings"});
    } else {
        QCOMPARE(m_window.events,
                 (QStringList{"save", shotgrid ? "python: import vesk.shotgrid_publish as sp;sp.gui()"
                                               : "python: import vesk.ftrack_publish as ft;ft.gui()"}));
    }
}

void PublishingTest::packageActionsRunWithoutSaving()
{
    m_window.workingFile = QStringLiteral("/data/Day \"1\"\\x.veskcap");
    const auto publisher = makePublisher();

    publisher->collectFiles();
    publisher->copySelects();
    publisher->doWrapShoot();

    // None of the three package actions saves first.
    QCOMPARE(m_window.events,
             (QStringList{"python: import vesk;vesk.show_harvest()", "python: import vesk;vesk.copy_selects()",
                          "python: from vesk import publish;publish.wrapshoot(\"/data/Day \\\"1\\\"\\\\x.veskcap\")"}));
}

void PublishingTest::desktopUrls()
{
    m_window.settings.dataDirectory = QStringLiteral("/data/my shoots");
    const auto publisher = makePublisher();

    publisher->onBrowseData();
    publisher->doLaunchApiDocs();
    publisher->onDocumentation();

    QCOMPARE(m_window.opened.size(), 3);
    // The space in the data directory is percent-encoded in the file URL; the docs page comes from
    // doc/index.html under the app directory; only the scheme of the third URL is checked.
    QCOMPARE(m_window.opened.at(0), QUrl(QStringLiteral("file:///data/my%20shoots")));
    QCOMPARE(m_window.opened.at(1), QUrl::fromLocalFile(m_appDir->filePath(QStringLiteral("doc/index.html"))));
    QCOMPARE(m_window.opened.at(2).scheme(), QStringLiteral("https"));
    QVERIFY(m_window.events.isEmpty());
}

QTEST_MAIN(PublishingTest)
#include "tst_publishing.moc"
