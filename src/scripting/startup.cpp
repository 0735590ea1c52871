/*
 * Startup decisions made before any window exists. translationFile builds a path, and
 * chooseTranslation uses it to load the first usable UI language into the caller's translator.
 * crashReportingConsent returns the stored answer, or asks once and stores the reply.
 */
#include "startup.h"

#include "settingskeys.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTranslator>

namespace Startup {

QString translationFile(const QString &applicationDirectory, const QString &languageTag)
{
    // For example, directory /opt/app and tag de-DE give
    // /opt/app/translations/translation_de-DE.qm.
    return applicationDirectory + QLatin1String("/translations/translation_") + languageTag
        + QLatin1String(".qm");
}

QString chooseTranslation(const QStringList &uiLanguages, const QString &applicationDirectory,
                          QTranslator &translator)
{
    for (const QString &tag : uiLanguages) {
        // Only these two exact tags stop the search, so en-GB still looks for its own file. With
        // fr, en, de: French if its file loads, otherwise no translation and never German.
        if (tag == QLatin1String("en-US") || tag == QLatin1String("en"))
            return {};
        const QString path = translationFile(applicationDirectory, tag);
        if (!QFileInfo::exists(path))
            continue;
        if (translator.load(path)) {
            qDebug() << "Translation loaded for locale:" << tag;
            return tag;
        }
        qDebug() << "Failed to load translation for locale:" << tag;
    }
    return {};
}

bool crashReportingConsent(QSettings &settings, const std::function<bool()> &ask)
{
    const QString key = SettingsKeys::CrashReporting.name;
    // A stored answer of either value wins, so ask runs only while the key is absent.
    if (settings.contains(key))
        return settings.value(key).toBool();
    const bool enabled = ask();
    settings.setValue(key, enabled);
    settings.sync();
    return enabled;
}

bool askCrashReportingConsent()
{
    const auto answer = QMessageBox::question(
        nullptr, QStringLiteral("VeskCapture"),
        QCoreApplication::translate("CrashReporter",
                                    "Enable crash reporting to help fix issues with VeskCapture?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    return answer == QMessageBox::Yes;
}

} // namespace Startup
