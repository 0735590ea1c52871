// The command line: each option, each wrong command line, the working-file and settings
// directory checks; and the real program's exit status for each (it answers them before it
// needs a display).
#include "commandline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using Options = CommandLine::Options;

// In Qt Test, each slot with a _data twin runs once for every row the twin adds, and QFETCH and
// QTEST read that row's columns by name.
class CommandLineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void workingFileProblem_data();
    void workingFileProblem();
    void settingsDirectory_data();
    void settingsDirectory();
    void programExitStatus_data();
    void programExitStatus();
};

void CommandLineTest::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("workingFile");
    QTest::addColumn<QString>("settingsDirectory");
    QTest::addColumn<QStringList>("qtArguments");
    QTest::addColumn<QString>("error"); // a part of the error text

    // p plays the part of argv[0]. Every row expects it at the head of qtArguments, so Qt receives
    // a full command line even when no other word passes through.
    const QString p = QStringLiteral("veskcapture");
    // A parse is expected to split the words three ways: the program's own options and at most one
    // working file leave qtArguments, and Qt's options stay there in their order.
    QTest::newRow("nothing: run with the last working file")
        << QStringList{p} << int(Options::Run) << QString() << QString() << QStringList{p} << QString();
    QTest::newRow("a working file")
        << QStringList{p, "day1.veskcap"} << int(Options::Run) << "day1.veskcap" << QString() << QStringList{p}
        << QString();
    QTest::newRow("settings directory, separate value")
        << QStringList{p, "--settings-dir", "/tmp/stage2", "day1.veskcap"} << int(Options::Run) << "day1.veskcap"
        << "/tmp/stage2" << QStringList{p} << QString();
    QTest::newRow("settings directory, value after = (which may hold another =)")
        << QStringList{p, "--settings-dir=/tmp/stage=2"} << int(Options::Run) << QString() << "/tmp/stage=2"
        << QStringList{p} << QString();
    // After "--", a word that looks like an option is expected to become the working file instead.
    QTest::newRow("a file named like an option after --")
        << QStringList{p, "--", "--help"} << int(Options::Run) << "--help" << QString() << QStringList{p} << QString();
    QTest::newRow("a lone dash is a file name")
        << QStringList{p, "-"} << int(Options::Run) << "-" << QString() << QStringList{p} << QString();
    QTest::newRow("help")
        << QStringList{p, "--help"} << int(Options::ShowHelp) << QString() << QString() << QStringList{p} << QString();
    // The parse is expected to stop at -h, so the later --bogus leaves no error text.
    QTest::newRow("short help wins over a later unknown option")
        << QStringList{p, "-h", "--bogus"} << int(Options::ShowHelp) << QString() << QString() << QStringList{p}
        << QString();
    QTest::newRow("version")
        << QStringList{p, "--version"} << int(Options::ShowVersion) << QString() << QString() << QStringList{p}
        << QString();
    // "-platform" takes the next word as its value, so "offscreen" is not mistaken for the working
    // file; "--style=fusion" carries its value after the = sign.
    QTest::newRow("Qt's options pass to Qt, with their values")
        << QStringList{p, "-platform", "offscreen", "--style=fusion", "-reverse", "day1.veskcap"} << int(Options::Run)
        << "day1.veskcap" << QString()
        << QStringList{p, "-platform", "offscreen", "--style=fusion", "-reverse"} << QString();

    // Rows from here expect UsageError. The error column holds only a part of the text, which
    // parse() checks with contains().
    QTest::newRow("unknown long option")
        << QStringList{p, "--bogus"} << int(Options::UsageError) << QString() << QString() << QStringList{p}
        << "unknown option --bogus";
    QTest::newRow("unknown short option")
        << QStringList{p, "-x"} << int(Options::UsageError) << QString() << QString() << QStringList{p}
        << "unknown option -x";
    // Fields read before the failure stay filled, so the working file is still reported next to
    // the error.
    QTest::newRow("an unknown option after an error-free file still fails")
        << QStringList{p, "day1.veskcap", "--verbose"} << int(Options::UsageError) << "day1.veskcap" << QString()
        << QStringList{p} << "unknown option --verbose";
    QTest::newRow("settings directory without a value")
        << QStringList{p, "--settings-dir"} << int(Options::UsageError) << QString() << QString() << QStringList{p}
        << "needs a directory";
    QTest::newRow("settings directory with an empty value")
        << QStringList{p, "--settings-dir="} << int(Options::UsageError) << QString() << QString() << QStringList{p}
        << "needs a directory";
    // The first value "a" is expected to be kept when the option repeats.
    QTest::newRow("settings directory twice")
        << QStringList{p, "--settings-dir", "a", "--settings-dir", "b"} << int(Options::UsageError) << QString() << "a"
        << QStringList{p} << "more than once";
    QTest::newRow("two working files")
        << QStringList{p, "a.veskcap", "b.veskcap"} << int(Options::UsageError) << "a.veskcap" << QString()
        << QStringList{p} << "only one working file";
    QTest::newRow("an empty working file name")
        << QStringList{p, ""} << int(Options::UsageError) << QString() << QString() << QStringList{p} << "empty";
    // A Qt option that lacks its value still appears in qtArguments, next to the error.
    QTest::newRow("Qt option without its value")
        << QStringList{p, "-platform"} << int(Options::UsageError) << QString() << QString() << QStringList{p, "-platform"}
        << "-platform needs a value";
}

void CommandLineTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    // An empty error column demands an exactly empty error, so a row meant to succeed fails if any
    // error text is set; qPrintable puts the actual text in the failure report.
    const Options options = CommandLine::parse(arguments);
    QTEST(int(options.action), "action");
    QTEST(options.workingFile, "workingFile");
    QTEST(options.settingsDirectory, "settingsDirectory");
    QTEST(options.qtArguments, "qtArguments");
    if (error.isEmpty())
        QCOMPARE(options.error, QString());
    else
        QVERIFY2(options.error.contains(error), qPrintable(options.error));
}

void CommandLineTest::workingFileProblem_data()
{
    // The content column is ignored for the "missing" and "a folder" rows, which
    // workingFileProblem() recognises by their data tags, so renaming those tags changes what gets
    // set up.
    QTest::addColumn<QString>("name");     // below a fresh folder
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("problem");  // a part of the problem text; empty: usable

    QTest::newRow("a working file") << "day1.veskcap" << QByteArray(R"({"takes": []})") << true << QString();
    QTest::newRow("an empty object is a working file") << "day1.veskcap" << QByteArray("{}") << true << QString();
    QTest::newRow("missing") << "gone.veskcap" << QByteArray() << true << "does not exist";
    QTest::newRow("a folder") << "folder.veskcap" << QByteArray() << true << "is a folder";
    QTest::newRow("not JSON") << "notes.txt" << QByteArray("take 1, take 2\n") << true << "is not a working file";
    // Only a JSON object counts as a working file: "{}" passes, while an array, plain text and an
    // empty file do not.
    QTest::newRow("a JSON array") << "list.veskcap" << QByteArray("[1, 2]") << true << "is not a working file";
    QTest::newRow("an empty file") << "empty.veskcap" << QByteArray("") << true << "is not a working file";
    // Root reads every file: this row skips for root (and ctest shows the program as skipped).
    QTest::newRow("unreadable") << "locked.veskcap" << QByteArray("{}") << false << "cannot be read";
}

void CommandLineTest::workingFileProblem()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QFETCH(QString, problem);
    // The skip comes before any folder or file is made.
    if (!readable && ::geteuid() == 0)
        QSKIP("root reads every file: an unreadable file cannot be made for it");
    // A fresh temporary folder for each row, removed when the function returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (QTest::currentDataTag() == QByteArray("a folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (QTest::currentDataTag() != QByteArray("missing")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Setting only WriteOwner takes away every read permission after the content has been
        // written.
        if (!readable)
            QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    }
    // An empty result means the file is usable. Any problem text must name both the problem and
    // the full path.
    const QString found = CommandLine::workingFileProblem(path);
    if (problem.isEmpty()) {
        QCOMPARE(found, QString());
    } else {
        QVERIFY2(found.contains(problem), qPrintable(found));
        QVERIFY2(found.contains(path), qPrintable(found));
    }
}

void CommandLineTest::settingsDirectory_data()
{
    // "missing" leaves the default path absent; an absolute path replaces it outright.
    QTest::addColumn<QString>("setup");   // "missing", "existing", "file", or a path
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("problem");
    QTest::newRow("made with its parents") << "missing" << true << QString();
    QTest::newRow("already there") << "existing" << true << QString();
    QTest::newRow("a file in the way") << "file" << false << "is not a folder";
    // Places nobody can make a folder or a file in, not even root.
    QTest::newRow("cannot be made") << "/proc/vesk-settings" << false << "cannot be created";
    QTest::newRow("cannot be written") << "/proc/self" << false << "cannot be written";
}

void CommandLineTest::settingsDirectory()
{
    QFETCH(QString, setup);
    QFETCH(bool, usable);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    // The default path is two levels below the fresh folder, so the "missing" row also checks that
    // the parent folders are made.
    QString directory = dir.filePath(QStringLiteral("stage2/settings"));
    if (setup == QLatin1String("existing")) {
        QVERIFY(QDir().mkpath(directory));
    } else if (setup == QLatin1String("file")) {
        // An empty file takes the place of the folder. QFile closes it when this block ends.
        directory = dir.filePath(QStringLiteral("taken"));
        QFile file(directory);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (setup.startsWith(QLatin1Char('/'))) {
        directory = setup;
    }
    const QString found = CommandLine::prepareSettingsDirectory(directory);
    // prepareSettingsDirectory returns an empty string on success and problem text otherwise.
    QCOMPARE(found.isEmpty(), usable);
    if (usable) {
        QVERIFY(QFileInfo(directory).isDir());
        // The write test leaves nothing behind.
        QCOMPARE(QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        // The settings file is expected to be the directory, a slash and a fixed file name.
        QCOMPARE(CommandLine::settingsFile(directory), directory + QStringLiteral("/VeskCapture.conf"));
    } else {
        QVERIFY2(found.contains(directory) && found.contains(problem), qPrintable(found));
    }
}

void CommandLineTest::programExitStatus_data()
{
    // A display value of true gives the child the offscreen platform. "@FILE@" in the arguments
    // stands for the path of an existing file.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutPart");
    QTest::addColumn<QString>("stderrPart");

    // Help and version are expected to end with 0 even with no platform at all, because the
    // program answers them before it needs a display.
    QTest::newRow("--version") << QStringList{"--version"} << false << 0 << "VeskCapture 1.55\n" << QString();
    QTest::newRow("--help") << QStringList{"--help"} << false << 0 << "--settings-dir DIR" << QString();
    QTest::newRow("unknown option: usage, 2")
        << QStringList{"--frobnicate"} << true << 2 << QString() << "unknown option --frobnicate";
    QTest::newRow("usage text with the error") << QStringList{"a", "b"} << true << 2 << QString() << "Usage: ";
    QTest::newRow("settings directory in the way: 4")
        << QStringList{"--settings-dir", "@FILE@"} << true << 4 << QString() << "is not a folder";
    // With no arguments and no platform, the program reaches the point where it needs a display,
    // and is expected to exit with 3.
    QTest::newRow("no display: 3") << QStringList{} << false << 3 << QString() << "needs a display";
}

void CommandLineTest::programExitStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutPart);
    QFETCH(QString, stderrPart);

    QTemporaryDir dir;
    // The file is made for every row but is only used where "@FILE@" appears.
    const QString blocker = dir.filePath(QStringLiteral("a-file"));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    arguments.replaceInStrings(QStringLiteral("@FILE@"), blocker);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing these variables keeps the child from finding a real display, so only the offscreen
    // rows have a platform.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    // Every case here ends before a window would open; with a display it would still not open.
    if (display)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    // PROGRAM is a string-literal macro naming the executable under test.
    program.start(QStringLiteral(PROGRAM), arguments);
    // waitForFinished waits up to 20000 ms; it returns false on a timeout or when the program
    // never starts.
    QVERIFY2(program.waitForFinished(20000), "the program did not end");
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    // Requiring a normal exit stops a crash from passing as a non-zero exit code.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // On a mismatch, the failure report shows the exit code and both streams.
    QVERIFY2(program.exitCode() == exitCode, qPrintable(QStringLiteral("exit %1\n%2%3").arg(program.exitCode()).arg(out, err)));
    if (!stdoutPart.isEmpty())
        QVERIFY2(out.contains(stdoutPart), qPrintable(out));
    if (!stderrPart.isEmpty())
        QVERIFY2(err.contains(stderrPart), qPrintable(err));
    // Help and version are on stdout, errors on stderr and never the other way round.
    if (exitCode == 0)
        QCOMPARE(err, QString());
    else
        QCOMPARE(out, QString());
}

// QTEST_GUILESS_MAIN creates only a core application, so this test program needs no display; the
// display column affects only the child program.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
