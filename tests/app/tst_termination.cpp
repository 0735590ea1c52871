// The real program, asked to end by the system (SIGTERM at logout or shutdown, SIGINT from
// Ctrl+C, SIGHUP when its terminal goes), closes as the operator closes it: it exits with 0
// after the package's tear-down ran, and the working file is whole with the takes it held. A
// write to a peer that went away (SIGPIPE) does not end it, whatever the package does about it.
//
// The program runs from an application directory of the test's own (a copy of the program, the
// build's interpreter library and VeskApp module), with the test's private home and settings.
#include "settingskeys.h"
#include "take.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr int kStartTimeoutMs = 60000;
constexpr int kCloseTimeoutMs = 30000;

// A package that answers every hook and notes the start-up and tear-down hooks in the file
// named by VESK_TEST_MARKS, and leaves the process's signal handling alone. With VESK_TEST_LOAD
// set, start-up asks the window, from a thread of its own, to load that file: a missing one
// opens the window's warning box.
constexpr char kStubPackage[] = R"(import os
import threading

def _mark(text):
    with open(os.environ["VESK_TEST_MARKS"], "a") as marks:
        marks.write(text + "\n")

def startup():
    _mark("startup")
    path = os.environ.get("VESK_TEST_LOAD")
    if path:
        from VeskApp import cmd
        threading.Thread(target=cmd.load, args=(path,), daemon=True).start()

def teardown():
    _mark("teardown")

def __getattr__(name):
    return lambda *args, **kwargs: None
)";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The names of the takes in a working file; "<not a working file>" when it does not parse as
// a JSON object.
QStringList takeNamesIn(const QString &path)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readAll(path), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {QStringLiteral("<not a working file>")};
    QStringList names;
    for (const QJsonValue &take : document.object().value(QStringLiteral("takes")).toArray())
        names << take.toObject().value(QStringLiteral("takeName")).toString();
    return names;
}

// The program's temporary working file below the private data directory, once it exists.
QString findTemporaryWorkingFile()
{
    QDirIterator it(qEnvironmentVariable("XDG_DATA_HOME"), {QStringLiteral("temp.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

} // namespace

class TerminationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void endSignalClosesLikeTheOperator_data();
    void endSignalClosesLikeTheOperator();
    void brokenPipeDoesNotEndTheProgram();
    void endSignalClosesAnOpenMessageBox_data();
    void endSignalClosesAnOpenMessageBox();

private:
    // An application directory with the program and, as its package, the real one or the stub.
    bool makeApplicationDirectory(bool realPackage);
    void start(const QString &load = QString());
    // Sends `signalNumber` and waits for the program to end; whether it ended with 0.
    bool endWith(int signalNumber);
    // What the program printed so far.
    QByteArray output();

    std::unique_ptr<QTemporaryDir> m_appDir;
    std::unique_ptr<QTemporaryDir> m_work;
    QProcess m_program;
    QByteArray m_output;
};

void TerminationTest::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    m_output.clear();
    // The settings of an operator who answered the start-up question.
    QSettings settings(QStringLiteral("VeskDev"), QStringLiteral("VeskCapture"));
    settings.clear();
    settings.setValue(SettingsKeys::CrashReporting.name, false);
}

void TerminationTest::cleanup()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished(kCloseTimeoutMs);
    }
    m_appDir.reset();
    m_work.reset();
}

QByteArray TerminationTest::output()
{
    m_output += m_program.readAll();
    return m_output;
}

bool TerminationTest::makeApplicationDirectory(bool realPackage)
{
    m_appDir = std::make_unique<QTemporaryDir>();
    const QString built = QStringLiteral(VESK_APP_DIR);
    QDir root(m_appDir->path());
    const QString program = root.filePath(QStringLiteral("VeskCapture"));
    // A copy, not a link: the program finds its directory through its own file.
    if (!QFile::copy(QStringLiteral(PROGRAM), program)
        || !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    root.mkpath(QStringLiteral("userPython"));
    root.mkpath(QStringLiteral("python"));
    if (!QFile::link(built + QStringLiteral("/lib"), root.filePath(QStringLiteral("lib")))
        || !QFile::link(built + QStringLiteral("/python/VeskApp.so"), root.filePath(QStringLiteral("python/VeskApp.so"))))
        return false;
    if (realPackage)
        return QFile::link(built + QStringLiteral("/python/vesk"), root.filePath(QStringLiteral("python/vesk")));
    root.mkpath(QStringLiteral("python/vesk"));
    return writeFile(root.filePath(QStringLiteral("python/vesk/__init__.py")), kStubPackage);
}

void TerminationTest::start(const QString &load)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VESK_TEST_MARKS"), m_work->filePath(QStringLiteral("marks.txt")));
    if (!load.isEmpty())
        environment.insert(QStringLiteral("VESK_TEST_LOAD"), load);
    m_program.setProcessEnvironment(environment);
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    // As a desktop session starts it: an ignored signal would be inherited through exec (this
    // test's own process may ignore SIGPIPE), and the program must not rely on that.
    m_program.setChildProcessModifier([] {
        for (const int number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
            std::signal(number, SIG_DFL);
    });
    m_program.start(m_appDir->filePath(QStringLiteral("VeskCapture")), {});
    QVERIFY2(m_program.waitForStarted(), qPrintable(m_program.errorString()));
}

bool TerminationTest::endWith(int signalNumber)
{
    ::kill(pid_t(m_program.processId()), signalNumber);
    if (!m_program.waitForFinished(kCloseTimeoutMs))
        return false;
    return m_program.exitStatus() == QProcess::NormalExit && m_program.exitCode() == 0;
}

void TerminationTest::endSignalClosesLikeTheOperator_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// A shoot file with a take in it, the real package: the log beside the file shows the start-up
// and the tear-down, and the file keeps its take.
void TerminationTest::endSignalClosesLikeTheOperator()
{
    QFETCH(int, signalNumber);
    QVERIFY(makeApplicationDirectory(true));
    const QString shoot = m_work->filePath(QStringLiteral("shoot/shoot.veskcap"));
    QVERIFY(QDir().mkpath(QFileInfo(shoot).absolutePath()));
    const Take take(QStringLiteral("stage"), QStringLiteral("stage_007"), QString(), QStringLiteral("kept"),
                    TCValue(10, 0, 0, 1, 25.0f, false), TCValue(10, 0, 5, 1, 25.0f, false), 7, 1, {}, {}, {});
    QVERIFY(writeFile(shoot, QJsonDocument(QJsonObject{{QStringLiteral("takes"), QJsonArray{take.json()}}}).toJson()));
    QSettings(QStringLiteral("VeskDev"), QStringLiteral("VeskCapture")).setValue(SettingsKeys::CurrentSaveFile.name, shoot);

    start();
    const QString log = m_work->filePath(QStringLiteral("shoot/shoot.log"));
    // What the package printed, after the log's time stamp (not the echo of the hook's source,
    // "import vesk;vesk.startup()").
    QTRY_VERIFY2_WITH_TIMEOUT(readAll(log).contains("- vesk.startup()"), output().constData(),
                              kStartTimeoutMs);

    QVERIFY2(endWith(signalNumber), output().constData());
    QVERIFY2(output().contains(QStringLiteral("(signal %1): closing").arg(signalNumber).toUtf8()), output().constData());
    const QByteArray logged = readAll(log);
    QVERIFY2(logged.contains("- vesk.teardown()"), logged.constData());
    QVERIFY2(logged.contains(QStringLiteral("(signal %1): closing").arg(signalNumber).toUtf8()), logged.constData());
    QCOMPARE(takeNamesIn(shoot), QStringList{QStringLiteral("stage_007")});
}

// The stub package leaves SIGPIPE as the program set it (GIO, under the keyring library, also
// ignores it once it first reaches for the session bus, a moment into the start; the program
// sets it itself first thing, see tst_terminationsignals). The temporary working file is the one
// the program made.
void TerminationTest::brokenPipeDoesNotEndTheProgram()
{
    QVERIFY(makeApplicationDirectory(false));
    start();
    const QString marks = m_work->filePath(QStringLiteral("marks.txt"));
    QTRY_VERIFY2_WITH_TIMEOUT(readAll(marks).contains("startup") && !findTemporaryWorkingFile().isEmpty(),
                              output().constData(), kStartTimeoutMs);

    ::kill(pid_t(m_program.processId()), SIGPIPE);
    QVERIFY2(!m_program.waitForFinished(1000), qPrintable(QStringLiteral("ended with status %1, code %2")
                                                               .arg(m_program.exitStatus())
                                                               .arg(m_program.exitCode())));

    QVERIFY2(endWith(SIGTERM), output().constData());
    QCOMPARE(readAll(marks), QByteArray("startup\nteardown\n"));
    QCOMPARE(takeNamesIn(findTemporaryWorkingFile()), QStringList());
}

void TerminationTest::endSignalClosesAnOpenMessageBox_data()
{
    QTest::addColumn<bool>("firstStart");
    // The window's warning about a file it could not load, a child of the window.
    QTest::newRow("box over the window") << false;
    // The first start's question, asked before the window exists and with no parent: only the
    // program's own close of modal boxes ends it.
    QTest::newRow("question before the window") << true;
}

// A message box waits for a click nobody makes while the program is asked to end: the box is
// closed, then the window, as without it. A question closed that way counts as not answered.
void TerminationTest::endSignalClosesAnOpenMessageBox()
{
    QFETCH(bool, firstStart);
    QVERIFY(makeApplicationDirectory(false));
    if (firstStart)
        QSettings(QStringLiteral("VeskDev"), QStringLiteral("VeskCapture")).remove(SettingsKeys::CrashReporting.name);
    const QString marks = m_work->filePath(QStringLiteral("marks.txt"));
    start(m_work->filePath(QStringLiteral("missing.veskcap")));
    if (firstStart) {
        // The question holds the start: the package never starts meanwhile.
        QTest::qWait(3000);
        QCOMPARE(readAll(marks), QByteArray());
    } else {
        // The failed load is printed just before its box opens.
        QTRY_VERIFY2_WITH_TIMEOUT(output().contains("Could not load"), output().constData(), kStartTimeoutMs);
        QTest::qWait(500);
    }

    QVERIFY2(endWith(SIGTERM), output().constData());
    QSettings settings(QStringLiteral("VeskDev"), QStringLiteral("VeskCapture"));
    settings.sync();
    if (firstStart) {
        QVERIFY(!readAll(marks).contains("startup"));
        QVERIFY(!settings.contains(SettingsKeys::CrashReporting.name));
    } else {
        QCOMPARE(readAll(marks), QByteArray("startup\nteardown\n"));
        QCOMPARE(takeNamesIn(findTemporaryWorkingFile()), QStringList());
        QVERIFY(settings.contains(SettingsKeys::CrashReporting.name));
    }
}

QTEST_GUILESS_MAIN(TerminationTest)
#include "tst_termination.moc"
