#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QSettings;
class QTranslator;

// Decisions the entry routine makes before the main window exists, kept apart from main() so
// that tests can drive them.
namespace Startup {

inline constexpr char kApplicationName[] = "VeskCapture";
inline constexpr char kApplicationVersion[] = "1.55";
inline constexpr char kOrganisationName[] = "VeskDev";

// The translation file for a language tag below the application directory.
QString translationFile(const QString &applicationDirectory, const QString &languageTag);

// Walks `uiLanguages` in order: "en-US" or "en" stops with no translation; otherwise the first
// translation file that exists and loads into `translator` wins. Returns the tag that was
// loaded, or an empty string when none was. Does not install the translator.
QString chooseTranslation(const QStringList &uiLanguages, const QString &applicationDirectory,
                          QTranslator &translator);

// Whether crash reports may be sent. Asks once (through `ask`, which returns the answer) when
// the settings hold no answer yet, and stores the answer at once.
bool crashReportingConsent(QSettings &settings, const std::function<bool()> &ask);

// The Yes/No question of crashReportingConsent() as a message box without a parent.
bool askCrashReportingConsent();

} // namespace Startup
