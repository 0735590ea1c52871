#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Crash reporting for the whole process.
//
// With the sentry SDK found at build time, reports go to the ingestion endpoint configured by
// the "CrashReportDsn" setting or the VESK_CRASH_DSN environment variable (empty: nothing is
// uploaded). Without it, a local reporter writes, on a fatal signal, one text report (signal,
// time, release, stack trace) into the ".sentry" directory; the next start mentions it.
// Start and close on the main thread, once each.
class CrashReporter
{
public:
    using ErrorReporter = std::function<void(const QString &title, const QString &text)>;

    // The ".sentry" directory inside `dataDirectory` (the writable application-local data
    // location).
    static QString databasePath(const QString &dataDirectory);

    // Creates the database directory when missing and starts reporting. Failures are shown
    // through `reportError` and never stop the program. Returns true when reporting runs.
    bool start(const QString &dataDirectory, const QString &handlerPath, const QString &release,
               const QString &dsn, const ErrorReporter &reportError);
    void close();

    // Reports written by the local reporter in an earlier run and not mentioned yet. Each is
    // moved into the "reported" folder beside it; the returned paths are the new locations.
    static QStringList takeNewReports(const QString &dataDirectory);

    // Whether the build has the sentry SDK.
    static bool usesSentry();

private:
    bool m_started = false;
};
