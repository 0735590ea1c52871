#pragma once

#include <QString>
#include <QStringList>

// The program's command line, read before anything else starts (no QApplication needed), so
// that --help and --version work without a display.
//
//   veskcapture [--settings-dir DIR] [WORKING-FILE]
//   veskcapture --help | --version
//
// Qt's own options (-platform, -style, ...) are left in place for QApplication to take.
namespace CommandLine {

// What start-up reports through its exit status.
enum ExitCode {
    ExitOk = 0,
    // The program ran and ended with an error.
    ExitFailure = 1,
    // The command line could not be read: the usage text is printed.
    ExitUsage = 2,
    // No display to open the window on.
    ExitNoDisplay = 3,
    // The settings directory given could not be created or written.
    ExitSettingsDirectory = 4,
};

struct Options
{
    enum Action { Run, ShowHelp, ShowVersion, UsageError };
    Action action = Run;
    // The working file to open, as given (empty: none).
    QString workingFile;
    // Where the settings file lives (empty: the user's usual settings folder).
    QString settingsDirectory;
    // For UsageError: what was wrong, one line.
    QString error;
    // The arguments for QApplication: the program name and Qt's own options.
    QStringList qtArguments;
};

// Reads `arguments` (argv, the program name first). The first of --help/--version wins over
// everything after it; an unknown option, a missing value or a second working file is a
// UsageError.
Options parse(const QStringList &arguments);

// The usage text for --help and for a usage error; `program` is the name it was started as.
QString usage(const QString &program);

// "VeskCapture 1.55".
QString versionText();

// Why `path` cannot be opened as a working file, or an empty string when it can: it must exist,
// be a file, be readable and hold a JSON object.
QString workingFileProblem(const QString &path);

// Makes `directory` (and its parents) when missing and checks that a file can be written in
// it. Returns why not, or an empty string.
QString prepareSettingsDirectory(const QString &directory);

// The settings file inside a settings directory given on the command line.
QString settingsFile(const QString &directory);

} // namespace CommandLine
