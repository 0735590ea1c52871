// A separate program: an interpreter can start only once per process.
#include "python_cmd.h"
#include "python_module.h"

#include <QTemporaryDir>
#include <QTest>

class PythonHostWithoutLibraryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void missingStandardLibraryFailsInitWithInterpretersMessage()
    {
        QTemporaryDir emptyApplicationDirectory;
        QVERIFY(emptyApplicationDirectory.isValid());

        VeskPythonModule host;
        host.setApplicationDirectory(emptyApplicationDirectory.path());
        host.Init();
        QVERIFY(host.error);
        QVERIFY(host.initialized);
        // The interpreter's own words ("failed to get the Python codec of the filesystem
        // encoding" here), not the fallback text.
        QVERIFY2(host.errorText.contains(QLatin1String("encoding")), qPrintable(host.errorText));
        QVERIFY(host.errorText != QLatin1String("Initialization error"));

        bool reported = false;
        host.setErrorReporter([&](const QString &, const QString &) { reported = true; });
        host.RunCommand(QStringLiteral("import sys"));
        VeskPython api;
        QVERIFY(!host.bindCmd(&api));
        QVERIFY(!reported);
    }
};

QTEST_GUILESS_MAIN(PythonHostWithoutLibraryTest)
#include "tst_pythonhost_nostdlib.moc"
