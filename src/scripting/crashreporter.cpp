/*
 * Sets up crash reporting in one of two ways chosen at build time: through Sentry when
 * VESK_HAVE_SENTRY is defined, otherwise through a local handler for fatal signals that writes a
 * plain-text report into the crash database folder. start() creates that folder and installs the
 * reporter, and close() undoes it. takeNewReports() moves the reports the local handler left there
 * into a "reported" subfolder and returns their new paths. Because the local handler runs inside a
 * signal, everything it needs is copied into g_local in advance, and it builds its text with its
 * own small formatters.
 */
#include "crashreporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef VESK_HAVE_SENTRY
#include <sentry.h>
#endif

#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char *kReportPrefix = "crash-";
constexpr const char *kReportedFolder = "reported";

// Everything the signal handler needs, prepared beforehand: it may only use
// async-signal-safe calls.
struct LocalReporterState
{
    // Fixed arrays are used because the handler cannot allocate; a directory that does not fit
    // with its terminating zero is refused at installation.
    char directory[4096] = {};
    char release[128] = {};
    bool installed = false;
};
LocalReporterState g_local;

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Copies until the text ends or only the byte for the terminating zero is left, so a long text is
// cut short and used always points at that zero.
void appendText(char *buffer, size_t size, size_t &used, const char *text)
{
    while (*text && used + 1 < size)
        buffer[used++] = *text++;
    buffer[used] = '\0';
}

// Digits are collected lowest first and written out in reverse, and width pads with leading zeros:
// 7 with width 2 gives "07". A negative value's magnitude is taken in unsigned arithmetic, which
// also works for the most negative long long.
void appendNumber(char *buffer, size_t size, size_t &used, long long value, int width = 0)
{
    char digits[24];
    int count = 0;
    bool negative = value < 0;
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value)
                                    : static_cast<unsigned long long>(value);
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && count < 23);
    while (count < width && count < 23)
        digits[count++] = '0';
    if (negative)
        appendText(buffer, size, used, "-");
    while (count > 0 && used + 1 < size)
        buffer[used++] = digits[--count];
    buffer[used] = '\0';
}

// UTC calendar date from seconds since 1970 (days-from-civil inverted), without gmtime.
void appendUtcTime(char *buffer, size_t size, size_t &used, long long seconds)
{
    // For -1 the remainder comes out negative, so it becomes day -1 at 86399 seconds, which is
    // 1969-12-31T23:59:59Z.
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Trace for seconds 0: days 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, day 1, month
    // 1, and year 369 + 1600 + 1 = 1970, which gives 1970-01-01.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    // mp values 10 and 11 map to months 1 and 2, which belong to the next year; the year line adds
    // 1 for them.
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    appendNumber(buffer, size, used, year, 4);
    appendText(buffer, size, used, "-");
    appendNumber(buffer, size, used, month, 2);
    appendText(buffer, size, used, "-");
    appendNumber(buffer, size, used, day, 2);
    appendText(buffer, size, used, "T");
    appendNumber(buffer, size, used, rest / 3600, 2);
    appendText(buffer, size, used, ":");
    appendNumber(buffer, size, used, rest / 60 % 60, 2);
    appendText(buffer, size, used, ":");
    appendNumber(buffer, size, used, rest % 60, 2);
    appendText(buffer, size, used, "Z");
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
    }
}

// write() may write less than asked, so it is repeated until everything is out; an error or a zero
// write ends it quietly, since the handler has nowhere to report to.
void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void fatalSignalHandler(int signal)
{
    const long long now = static_cast<long long>(::time(nullptr));

    // The name is crash-<seconds>-<pid>.txt in the prepared folder, the pattern takeNewReports()
    // looks for.
    char path[4096 + 64];
    size_t used = 0;
    appendText(path, sizeof path, used, g_local.directory);
    appendText(path, sizeof path, used, "/");
    appendText(path, sizeof path, used, kReportPrefix);
    appendNumber(path, sizeof path, used, now);
    appendText(path, sizeof path, used, "-");
    appendNumber(path, sizeof path, used, ::getpid());
    appendText(path, sizeof path, used, ".txt");

    // The file is created readable by its owner only; if it cannot be opened, no report is written
    // but the signal is still raised again below.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char header[512];
        used = 0;
        appendText(header, sizeof header, used, "signal: ");
        appendNumber(header, sizeof header, used, signal);
        appendText(header, sizeof header, used, " (");
        appendText(header, sizeof header, used, signalName(signal));
        appendText(header, sizeof header, used, ")\ntime: ");
        appendUtcTime(header, sizeof header, used, now);
        appendText(header, sizeof header, used, "\nrelease: ");
        appendText(header, sizeof header, used, g_local.release);
        appendText(header, sizeof header, used, "\nstack trace:\n");
        writeAll(fd, header, used);
        void *frames[128];
        // backtrace_symbols_fd writes the frames straight into the file without building strings
        // in memory; fsync then pushes the report to disk before the process ends.
        const int count = ::backtrace(frames, 128);
        ::backtrace_symbols_fd(frames, count, fd);
        ::fsync(fd);
        ::close(fd);
    }

    // Let the default action end the process (and leave a core where one is wanted).
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

bool installLocalReporter(const QString &directory, const QString &release)
{
    const QByteArray dir = QFile::encodeName(directory);
    const QByteArray rel = release.toUtf8();
    // Refuses a path too long for g_local.directory, or a folder that is missing or not writable;
    // nothing is installed in that case.
    if (dir.size() >= static_cast<qsizetype>(sizeof g_local.directory)
        || !QFileInfo(directory).isDir() || !QFileInfo(directory).isWritable())
        return false;
    // size + 1 bytes also copy the zero that QByteArray keeps after its data.
    std::memcpy(g_local.directory, dir.constData(), static_cast<size_t>(dir.size()) + 1);
    // At most 127 bytes go into a zeroed array, so the release text stays terminated and a longer
    // one is cut.
    std::strncpy(g_local.release, rel.constData(), sizeof g_local.release - 1);

    // backtrace() loads its unwinder on first use, which must not happen inside the handler.
    void *warmUp[4];
    ::backtrace(warmUp, 4);

    // A stack overflow leaves no stack to run the handler on.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_handler = fatalSignalHandler;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK runs the handler on the alternate stack; SA_RESETHAND restores the default action
    // on entry, so a fault inside the handler ends the process instead of entering it again.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int signal : kFatalSignals)
        ::sigaction(signal, &action, nullptr);
    g_local.installed = true;
    return true;
}

void removeLocalReporter()
{
    if (!g_local.installed)
        return;
    for (int signal : kFatalSignals)
        ::signal(signal, SIG_DFL);
    g_local.installed = false;
}

} // namespace

QString CrashReporter::databasePath(const QString &dataDirectory)
{
    return dataDirectory + QLatin1String("/.sentry");
}

bool CrashReporter::usesSentry()
{
#ifdef VESK_HAVE_SENTRY
    return true;
#else
    return false;
#endif
}

bool CrashReporter::start(const QString &dataDirectory, const QString &handlerPath,
                          const QString &release, const QString &dsn,
                          const ErrorReporter &reportError)
{
    const QString database = databasePath(dataDirectory);
    // A failure here is reported but start() goes on; without Sentry, the local reporter then
    // refuses the missing folder and start() returns false.
    if (!QFileInfo::exists(database) && !QDir().mkpath(database)) {
        reportError(QStringLiteral("Error"),
                    QCoreApplication::translate("CrashReporter",
                                                "Could not create temp directory for crash reporting"));
    }

    int result = 0;
#ifdef VESK_HAVE_SENTRY
    sentry_options_t *options = sentry_options_new();
    sentry_options_set_dsn(options, dsn.toUtf8().constData());
    sentry_options_set_database_path(options, QFile::encodeName(database).constData());
    sentry_options_set_handler_path(options, QFile::encodeName(handlerPath).constData());
    sentry_options_set_release(options, release.toUtf8().constData());
    sentry_options_set_debug(options, 0);
    result = sentry_init(options);
#else
    Q_UNUSED(handlerPath);
    Q_UNUSED(dsn);
    // Success maps to 0, as with sentry_init(), so both builds share the error message below, with
    // 1 as the number for a local failure.
    result = installLocalReporter(database, release) ? 0 : 1;
#endif
    // This is set whether or not initialisation worked; without Sentry, removeLocalReporter()
    // checks for itself whether anything was installed.
    m_started = true;
    if (result != 0) {
        reportError(QStringLiteral("Error"),
                    QStringLiteral("%0 - %1")
                        .arg(QCoreApplication::translate("CrashReporter",
                                                         "Could not initialize crash reporting"),
                             QString::number(result)));
        return false;
    }
    return true;
}

void CrashReporter::close()
{
    if (!m_started)
        return;
    m_started = false;
#ifdef VESK_HAVE_SENTRY
    sentry_close();
#else
    removeLocalReporter();
#endif
}

QStringList CrashReporter::takeNewReports(const QString &dataDirectory)
{
    QDir database(databasePath(dataDirectory));
    // Lists only plain files named crash-*.txt directly in the folder, sorted by name, so reports
    // already in the "reported" subfolder are not listed again.
    const QStringList names = database.entryList({QLatin1String(kReportPrefix) + QLatin1String("*.txt")},
                                                 QDir::Files, QDir::Name);
    QStringList moved;
    if (names.isEmpty() || !database.mkpath(QLatin1String(kReportedFolder)))
        return moved;
    for (const QString &name : names) {
        const QString target = database.filePath(QLatin1String(kReportedFolder) + QLatin1Char('/') + name);
        // A report that cannot be renamed stays where it is and is listed again next time; only
        // the moved reports are returned, under their new paths.
        if (database.rename(name, target))
            moved << target;
    }
    return moved;
}
