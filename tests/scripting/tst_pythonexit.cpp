#include "pythontestenv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

class PythonExitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void leftoverPythonThreadDoesNotHangClosing()
    {
        PythonTestEnvironment env;
        QProcess helper;
        helper.setProgram(QStringLiteral(PYTHONEXIT_HELPER));
        helper.setArguments({env.path()});
        QElapsedTimer timer;
        timer.start();
        helper.start();
        QVERIFY(helper.waitForStarted());
        const bool finished = helper.waitForFinished(20000);
        if (!finished)
            helper.kill();
        QVERIFY2(finished, "closing hung on a Python thread");
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        // Roughly the grace period, not the hour the thread sleeps.
        QVERIFY(timer.elapsed() < 15000);
        const QString errors = QString::fromUtf8(helper.readAllStandardError());
        QVERIFY2(errors.contains(QLatin1String("stuck-plugin")), qPrintable(errors));
        // A thread that ends within the grace period is waited for and not named.
        QVERIFY2(!errors.contains(QLatin1String("short-worker")), qPrintable(errors));
    }
};

QTEST_GUILESS_MAIN(PythonExitTest)
#include "tst_pythonexit.moc"
