// Kills a program that saves a large take log in a loop at random moments (SIGKILL: no clean-up
// of any kind) and checks after every kill that the working file parses and holds the state
// before or after the last change, whichever of the two save paths wrote it.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr int kTakes = 3000;
constexpr int kKillsPerMode = 12;

struct Progress
{
    int begun = -1;
    int done = -1;
};

Progress progressOf(const QByteArray &output)
{
    Progress progress;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        const int k = parts.at(1).toInt();
        if (parts.at(0) == "begin")
            progress.begun = qMax(progress.begun, k);
        else if (parts.at(0) == "done")
            progress.done = qMax(progress.done, k);
    }
    return progress;
}

} // namespace

class WorkingFileCrashTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedWhileSaving_data();
    void killedWhileSaving();
};

void WorkingFileCrashTest::killedWhileSaving_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("saveJSON on the main thread") << QStringLiteral("sync");
    QTest::newRow("automatic save on the worker") << QStringLiteral("auto");
}

void WorkingFileCrashTest::killedWhileSaving()
{
    QFETCH(QString, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shoot.veskcap"));
    int savesSeen = 0;
    for (int kill = 0; kill < kKillsPerMode; ++kill) {
        QProcess driver;
        driver.setProgram(QStringLiteral(CRASH_DRIVER));
        driver.setArguments({path, mode, QString::number(kTakes)});
        driver.setProcessChannelMode(QProcess::SeparateChannels);
        driver.start();
        QVERIFY(driver.waitForStarted(5000));
        // Running from the first save on; then killed at a random moment of the loop.
        QByteArray output;
        QElapsedTimer started;
        started.start();
        while (progressOf(output).done < 0 && started.elapsed() < 30000) {
            driver.waitForReadyRead(100);
            output += driver.readAllStandardOutput();
            QVERIFY2(driver.state() == QProcess::Running, driver.readAllStandardError().constData());
        }
        QVERIFY(progressOf(output).done >= 0);
        QTest::qWait(int(QRandomGenerator::global()->bounded(20, 600)));
        ::kill(pid_t(driver.processId()), SIGKILL);
        QVERIFY(driver.waitForFinished(5000));
        output += driver.readAllStandardOutput();
        const Progress progress = progressOf(output);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        const QJsonObject json = QJsonDocument::fromJson(file.readAll(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError,
                 qPrintable(QStringLiteral("kill %1: %2").arg(kill).arg(error.errorString())));
        const int state = json.value(QStringLiteral("id")).toString().toInt();
        QVERIFY2(state >= progress.done && state <= progress.begun,
                 qPrintable(QStringLiteral("kill %1: file holds %2, done %3, begun %4")
                                .arg(kill).arg(state).arg(progress.done).arg(progress.begun)));
        // Everything in the file belongs to that one state.
        const QJsonArray takes = json.value(QStringLiteral("takes")).toArray();
        QCOMPARE(takes.size(), kTakes + state / 5);
        QCOMPARE(takes.at(kTakes - 1).toObject().value(QStringLiteral("notes")).toString(),
                 QStringLiteral("edit %1").arg(state));
        savesSeen += progress.done;
        QFile::remove(path);
        // A kill between naming the finished temporary file and renaming it leaves it behind
        // (rarely). It is never half-written: a name is given only once every byte is synced.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
            QFile left(dir.filePath(name));
            QVERIFY(left.open(QIODevice::ReadOnly));
            QJsonParseError leftError{};
            QJsonDocument::fromJson(left.readAll(), &leftError);
            QVERIFY2(leftError.error == QJsonParseError::NoError, qPrintable(name));
            left.remove();
        }
    }
    // The kills did land during a loop of saves, not only before it.
    QVERIFY2(savesSeen > kKillsPerMode, qPrintable(QString::number(savesSeen)));
}

QTEST_GUILESS_MAIN(WorkingFileCrashTest)
#include "tst_workingfile_crash.moc"
