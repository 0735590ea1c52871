/*
 * Turns argv into an Options value in one left-to-right pass. Each argument is taken as one of the
 * program's own options, as one of Qt's options (copied to qtArguments for QApplication) or as the
 * working file, and parsing stops at the first help, version or usage error. The other functions
 * check what parse() produced before start-up uses it: whether the working file can be opened,
 * whether the settings directory can be made and written, and where the settings file sits inside
 * it.
 */
#include "commandline.h"

#include "startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTemporaryFile>

namespace CommandLine {

namespace {

// Options of QGuiApplication and QApplication, which they take out of argv themselves.
const char *const kQtOptionsWithValue[] = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle", "-style", "-stylesheet", "-display", "-geometry", "-session", "-name",
};
const char *const kQtFlags[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};

// Qt reads its options with one dash or two.
QString singleDash(const QString &argument)
{
    // "--style" becomes "-style" so that both spellings match the tables; a single-dash argument
    // is returned unchanged.
    return argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
}

bool isQtFlag(const QString &argument)
{
    const QString option = singleDash(argument);
    for (const char *flag : kQtFlags) {
        if (option == QLatin1String(flag))
            return true;
    }
    return false;
}

// 0: not Qt's; 1: the value is inside ("-style=fusion"); 2: the value is the next argument.
int qtOptionWithValue(const QString &argument)
{
    const QString option = singleDash(argument);
    for (const char *name : kQtOptionsWithValue) {
        if (option == QLatin1String(name))
            return 2;
        // For "--style=fusion" the "-style=" prefix matches and 1 is returned, so the value
        // travels inside the one argument.
        if (option.startsWith(QLatin1String(name) + QLatin1Char('=')))
            return 1;
    }
    return 0;
}

// Options is taken by value, so fields parsed before the error keep their values; only action and
// error change.
Options usageError(Options options, const QString &error)
{
    options.action = Options::UsageError;
    options.error = error;
    return options;
}

} // namespace

// For "veskcapture -style fusion --settings-dir=cfg take.veskcap" the result is Run, with
// qtArguments [veskcapture, -style, fusion], settingsDirectory "cfg" and workingFile
// "take.veskcap".
Options parse(const QStringList &arguments)
{
    Options options;
    // QApplication expects the program name first; an empty argument list falls back to the fixed
    // name.
    options.qtArguments << (arguments.isEmpty() ? QStringLiteral("veskcapture") : arguments.first());
    bool settingsGiven = false;
    bool fileGiven = false;
    bool optionsEnded = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A lone "-" is shorter than two characters and so counts as a file name, as does
        // everything after "--".
        const bool looksLikeOption = !optionsEnded && argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
        if (!looksLikeOption) {
            if (argument.isEmpty())
                return usageError(options, QStringLiteral("the working file name is empty"));
            // Given "a.veskcap b.veskcap", the second ends parsing with a message naming both.
            if (fileGiven)
                return usageError(options, QStringLiteral("only one working file can be given (%1, %2)")
                                               .arg(options.workingFile, argument));
            fileGiven = true;
            options.workingFile = argument;
            continue;
        }
        // Only the first "--" ends the options; a later one is taken as a file name.
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.action = Options::ShowHelp;
            return options;
        } else if (argument == QLatin1String("--version")) {
            options.action = Options::ShowVersion;
            return options;
        } else if (argument == QLatin1String("--settings-dir")
                   || argument.startsWith(QLatin1String("--settings-dir="))) {
            QString directory;
            // With "--settings-dir=cfg" the text after the first "=" is the directory; without "="
            // the next argument is taken as it is, even if it starts with "-".
            if (argument.contains(QLatin1Char('='))) {
                directory = argument.mid(argument.indexOf(QLatin1Char('=')) + 1);
            } else if (i + 1 < arguments.size()) {
                directory = arguments.at(++i);
            } else {
                return usageError(options, QStringLiteral("--settings-dir needs a directory"));
            }
            if (directory.isEmpty())
                return usageError(options, QStringLiteral("--settings-dir needs a directory"));
            // The repeat is checked only after the value is read, so a second "--settings-dir"
            // with no value reports the missing directory instead.
            if (settingsGiven)
                return usageError(options, QStringLiteral("--settings-dir given more than once"));
            settingsGiven = true;
            options.settingsDirectory = directory;
        } else if (isQtFlag(argument)) {
            options.qtArguments << argument;
        } else if (const int kind = qtOptionWithValue(argument); kind != 0) {
            options.qtArguments << argument;
            // For kind 2 the next argument is consumed as the value, so "-style fusion" passes
            // both words on and "fusion" is not taken as a file name.
            if (kind == 2) {
                if (i + 1 >= arguments.size())
                    return usageError(options, QStringLiteral("%1 needs a value").arg(argument));
                options.qtArguments << arguments.at(++i);
            }
        } else {
            return usageError(options, QStringLiteral("unknown option %1").arg(argument));
        }
    }
    return options;
}

QString usage(const QString &program)
{
    return QStringLiteral(
               "Usage: %1 [--settings-dir DIR] [WORKING-FILE]\n"
               "       %1 --help | --version\n"
               "\n"
               "Starts VeskCapture, the motion-capture stage controller.\n"
               "\n"
               "  WORKING-FILE        open this working file (.veskcap) instead of the last one\n"
               "  --settings-dir DIR  keep the settings in DIR/VeskCapture.conf (made if missing)\n"
               "                      and the temporary working file beside them, e.g. for a\n"
               "                      second stage on the same computer\n"
               "  -h, --help          show this text and exit\n"
               "  --version           show the version and exit\n"
               "\n"
               "Qt's own options (-platform, -style, ...) are passed on to Qt.\n"
               "\n"
               "Exit status: 0 success, 1 the program ended with an error, 2 a wrong command line,\n"
               "3 no display, 4 the settings directory cannot be used.\n")
        .arg(program);
}

QString versionText()
{
    return QStringLiteral("%1 %2").arg(QLatin1String(Startup::kApplicationName),
                                       QLatin1String(Startup::kApplicationVersion));
}

QString workingFileProblem(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("no file name was given");
    // Checks run from cheapest to dearest and the first failure is returned; the whole file is
    // read, but only whether its top level is a JSON object is checked.
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("%1 does not exist").arg(path);
    if (info.isDir())
        return QStringLiteral("%1 is a folder, not a working file").arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("%1 is not a working file").arg(path);
    return QString();
}

QString prepareSettingsDirectory(const QString &directory)
{
    const QFileInfo info(directory);
    if (info.exists() && !info.isDir())
        return QStringLiteral("settings directory %1 is not a folder").arg(directory);
    // mkpath also succeeds when the folder already exists, so this fails only when it cannot be
    // made.
    if (!QDir().mkpath(directory))
        return QStringLiteral("settings directory %1 cannot be created").arg(directory);
    // Directory permissions say little for root or on some file systems: try a write.
    QTemporaryFile probe(QDir(directory).filePath(QStringLiteral(".write-test-XXXXXX")));
    // The probe gets a unique name and is removed when it goes out of scope, so a successful check
    // leaves nothing behind.
    if (!probe.open())
        return QStringLiteral("settings directory %1 cannot be written: %2").arg(directory, probe.errorString());
    return QString();
}

QString settingsFile(const QString &directory)
{
    return QDir(directory).filePath(QLatin1String(Startup::kApplicationName) + QLatin1String(".conf"));
}

} // namespace CommandLine
