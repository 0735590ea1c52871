// Starts crash reporting into the given data directory and then crashes.
//   crash_helper <data directory>
#include "crashreporter.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {
// Kept out of line so that it shows in the stack trace.
__attribute__((noinline)) void crashHere()
{
    std::raise(SIGSEGV);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    CrashReporter reporter;
    const bool started = reporter.start(QString::fromLocal8Bit(argv[1]), QString(),
                                        QStringLiteral("VeskCapture@1.55"), QString(),
                                        [](const QString &title, const QString &text) {
                                            std::fprintf(stderr, "%s: %s\n", qPrintable(title),
                                                         qPrintable(text));
                                        });
    if (!started)
        return 3;
    crashHere();
    return 0;
}
