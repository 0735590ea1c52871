#include "crashreporter.h"
#include "mainwindow.h"
#include "python_cmd.h"
#include "python_module.h"
#include "settingskeys.h"
#include "startup.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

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

} // namespace

int main(int argc, char *argv[])
{
    if (!displayAvailable()) {
        std::fprintf(stderr,
                     "VeskCapture needs a display, and none is set (DISPLAY, WAYLAND_DISPLAY).\n"
                     "On a machine without one, start it under a virtual display:\n"
                     "    xvfb-run -a -s \"-screen 0 1280x800x24\" %s\n",
                     argv[0]);
        return 1;
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(Startup::kApplicationName));
    QCoreApplication::setApplicationVersion(QLatin1String(Startup::kApplicationVersion));
    const QString applicationDirectory = QCoreApplication::applicationDirPath();

    QTranslator translator;
    if (!Startup::chooseTranslation(QLocale::system().uiLanguages(), applicationDirectory, translator)
             .isEmpty())
        QCoreApplication::installTranslator(&translator);

    QSettings settings(QLatin1String(Startup::kOrganisationName),
                       QLatin1String(Startup::kApplicationName));

    const bool crashReporting =
        Startup::crashReportingConsent(settings, &Startup::askCrashReportingConsent);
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
    auto *api = new VeskPython();
    auto *window = new MainWindow(&settings, python, api);

    for (const QString &report : CrashReporter::takeNewReports(dataDirectory)) {
        api->write(QCoreApplication::translate(
                       "CrashReporter", "VeskCapture stopped unexpectedly in an earlier run. "
                                        "The crash report is %1\n")
                       .arg(report));
    }

    window->show();
    const int result = QApplication::exec();

    delete window;
    delete python;
    delete api;
    if (crashReporting)
        crashReporter.close();
    return result == 0 ? 0 : 1;
}
