#include "commandline.h"
#include "crashreporter.h"
#include "mainwindow.h"
#include "python_cmd.h"
#include "python_module.h"
#include "scriptwidget.h"
#include "settingskeys.h"
#include "startup.h"
#include "terminationsignals.h"
#include "workingfile.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

bool displayAvailable()
{
    const auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

QString crashReportDsn(const QSettings &settings)
{
    const QByteArray fromEnvironment = qgetenv("VESK_CRASH_DSN");
    if (!fromEnvironment.isEmpty())
        return QString::fromUtf8(fromEnvironment);
    return SettingsKeys::read(settings, SettingsKeys::CrashReportDsn);
}

// Ends the nested event loops of open message boxes and modal dialogs, so that a close asked
// for meanwhile is not left waiting for a click nobody makes.
void closeModalWindows()
{
    while (QWidget *modal = QApplication::activeModalWidget()) {
        modal->close();
        if (QApplication::activeModalWidget() == modal && modal->isVisible())
            break; // it refuses to close; leave it
    }
}

} // namespace

int main(int argc, char *argv[])
{
#if defined(__GLIBC__)
    // Blocks of a megabyte and more (an audio take's write-out buffer, a read buffer, a long
    // log's bytes) are mapped on their own and given back when freed. Left to itself, the C
    // library raises this limit to the largest block freed so far, and from then on each
    // thread's arena keeps up to twice that much freed memory: over a day of takes written on
    // changing threads, tens of megabytes that are never used again.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    // A device peer that closes its end costs a write an error (EPIPE), not the program.
    TerminationSignals::ignoreBrokenPipes();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine::Options options = CommandLine::parse(arguments);
    const QString program = QString::fromLocal8Bit(argv[0]);
    switch (options.action) {
    case CommandLine::Options::ShowHelp:
        std::fputs(qPrintable(CommandLine::usage(program)), stdout);
        return CommandLine::ExitOk;
    case CommandLine::Options::ShowVersion:
        std::fprintf(stdout, "%s\n", qPrintable(CommandLine::versionText()));
        return CommandLine::ExitOk;
    case CommandLine::Options::UsageError:
        std::fprintf(stderr, "%s: %s\n\n%s", argv[0], qPrintable(options.error),
                     qPrintable(CommandLine::usage(program)));
        return CommandLine::ExitUsage;
    case CommandLine::Options::Run:
        break;
    }

    if (!options.settingsDirectory.isEmpty()) {
        const QString problem = CommandLine::prepareSettingsDirectory(options.settingsDirectory);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "VeskCapture: %s\n", qPrintable(problem));
            return CommandLine::ExitSettingsDirectory;
        }
    }

    if (!displayAvailable()) {
        std::fprintf(stderr,
                     "VeskCapture needs a display, and none is set (DISPLAY, WAYLAND_DISPLAY).\n"
                     "On a machine without one, start it under a virtual display:\n"
                     "    xvfb-run -a -s \"-screen 0 1280x800x24\" %s\n",
                     argv[0]);
        return CommandLine::ExitNoDisplay;
    }

    // QApplication keeps argc and argv: they live as long as main().
    std::vector<QByteArray> qtArgumentBytes;
    for (const QString &argument : options.qtArguments)
        qtArgumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> qtArgv;
    for (QByteArray &bytes : qtArgumentBytes)
        qtArgv.push_back(bytes.data());
    qtArgv.push_back(nullptr);
    int qtArgc = int(qtArgumentBytes.size());
    QApplication app(qtArgc, qtArgv.data());

    // Logout, shutdown, Ctrl+C or a closed terminal close the window as the operator would:
    // working file saved, package torn down, audio take finished.
    QPointer<MainWindow> mainWindow;
    bool endRequested = false;
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app, [&](int number) {
        if (endRequested)
            return;
        endRequested = true;
        std::fprintf(stderr, "VeskCapture: %s (signal %d): closing\n", strsignal(number), number);
        closeModalWindows();
        if (!mainWindow)
            return; // start-up sees endRequested once the window exists
        mainWindow->console()->write(
            QCoreApplication::translate("TerminationSignals", "%1 (signal %2): closing\n")
                .arg(QString::fromLocal8Bit(strsignal(number)))
                .arg(number));
        // Queued: the message boxes closed above end their loops first where the event loop
        // allows, and nothing closes the window from inside this notification.
        QMetaObject::invokeMethod(
            mainWindow,
            [&mainWindow] {
                mainWindow->close();
                // The window is closed; other top-level windows (a slate) must not keep the
                // program running.
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    });

    QCoreApplication::setApplicationName(QLatin1String(Startup::kApplicationName));
    // The desktop entry the window belongs to (its icon and name in docks and task switchers).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.veskcapture.VeskCapture"));
    QCoreApplication::setApplicationVersion(QLatin1String(Startup::kApplicationVersion));
    const QString applicationDirectory = QCoreApplication::applicationDirPath();

    QTranslator translator;
    if (!Startup::chooseTranslation(QLocale::system().uiLanguages(), applicationDirectory, translator)
             .isEmpty())
        QCoreApplication::installTranslator(&translator);

    // The usual settings file, or the one in the directory given on the command line.
    const std::unique_ptr<QSettings> settingsStore =
        options.settingsDirectory.isEmpty()
            ? std::make_unique<QSettings>(QLatin1String(Startup::kOrganisationName),
                                          QLatin1String(Startup::kApplicationName))
            : std::make_unique<QSettings>(CommandLine::settingsFile(options.settingsDirectory),
                                          QSettings::IniFormat);
    QSettings &settings = *settingsStore;
    // A second stage's temporary working file is its own, beside its settings.
    if (!options.settingsDirectory.isEmpty())
        WorkingFile::setTempDirectory(options.settingsDirectory);

    const bool consentAsked = !settings.contains(SettingsKeys::CrashReporting.name);
    const bool crashReporting =
        Startup::crashReportingConsent(settings, &Startup::askCrashReportingConsent);
    if (endRequested && consentAsked) {
        // The question was closed by the request to end, not answered: ask again next time.
        settings.remove(SettingsKeys::CrashReporting.name);
        settings.sync();
    }
    CrashReporter crashReporter;
    const QString dataDirectory = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (crashReporting) {
        crashReporter.start(dataDirectory, applicationDirectory + QLatin1String("/crashpad_handler"),
                            QLatin1String(Startup::kApplicationName) + QLatin1Char('@')
                                + QLatin1String(Startup::kApplicationVersion),
                            crashReportDsn(settings),
                            [](const QString &title, const QString &text) {
                                QMessageBox::warning(nullptr, title, text);
                            });
    }

    auto *python = new VeskPythonModule();
    // Nothing is written into the install: compiled Python goes to the user's cache folder.
    python->setBytecodeCacheDirectory(
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1String("/python"));
    auto *api = new VeskPython();
    auto *window = new MainWindow(&settings, python, api);
    mainWindow = window;

    if (!options.workingFile.isEmpty()) {
        // Relative to where the program was started; the window opens it instead of the last
        // working file, or says why not and starts with the temporary one.
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(options.workingFile));
        const QString problem = CommandLine::workingFileProblem(path);
        if (!problem.isEmpty())
            std::fprintf(stderr, "VeskCapture: %s; starting with the temporary working file\n",
                         qPrintable(problem));
        window->openAtStart(path, problem);
    }

    for (const QString &report : CrashReporter::takeNewReports(dataDirectory)) {
        api->write(QCoreApplication::translate(
                       "CrashReporter", "VeskCapture stopped unexpectedly in an earlier run. "
                                        "The crash report is %1\n")
                       .arg(report));
    }

    int result = 0;
    if (endRequested) {
        // Asked to end while starting: the same close, without showing the window.
        window->close();
    } else {
        window->show();
        result = QApplication::exec();
    }

    delete window;
    delete python;
    delete api;
    if (crashReporting)
        crashReporter.close();
    return result == 0 ? CommandLine::ExitOk : CommandLine::ExitFailure;
}
