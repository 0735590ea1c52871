// Console throughput and refresh cost.
//
//  1. 100,000 writes from a Python thread (print through cmd): time until the console shows the
//     last one, against the same prints into an io.StringIO in the same interpreter.
//  2. The cost of one refresh (10 kB of new text) after 1 MB and after 100 MB have gone through
//     the console, against replacing the whole pane text with the history on every refresh
//     (measured at 1 MB and 10 MB of history).
#include "python_cmd.h"
#include "python_module.h"
#include "pythongil.h"
#include "pythonhooks.h"
#include "scriptwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>

#include <cstdio>

namespace {

// Builds one fixed-width line: line(7) is "00000007 " followed by 90 'x' and a newline, so 9 + 90
// + 1 = 100 characters, and 100 lines make the 10 kB chunk.
QString line(int i)
{
    // 100 bytes per line.
    return QStringLiteral("%1 ").arg(i, 8, 10, QLatin1Char('0')) + QString(90, QLatin1Char('x')) + QLatin1Char('\n');
}

// Only refreshNow is timed, not the write before it. The times are sorted and the element at
// size/2 is returned, so with 21 repeats it is index 10, the true median.
double medianRefreshMs(ScriptWidget &console, const QString &chunk, int repeats)
{
    QList<double> times;
    for (int r = 0; r < repeats; ++r) {
        console.write(chunk);
        QElapsedTimer timer;
        timer.start();
        console.refreshNow();
        times << timer.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// The block is 10,000 lines, 1,000,000 characters, and written rises by that much per pass, so a
// target of 1 << 20 (1,048,576) writes two blocks.
void fill(ScriptWidget &console, qint64 bytes)
{
    QString block;
    for (int i = 0; i < 10000; ++i)
        block += line(i); // 1 MB
    for (qint64 written = 0; written < bytes; written += block.size()) {
        console.write(block);
        console.refreshNow();
    }
}

// The first setPlainText runs before the timer starts, so the figure covers only building history
// + chunk, the replacement and the move to the end.
double replaceWholeTextMs(const QString &history, const QString &chunk)
{
    QPlainTextEdit pane;
    pane.setPlainText(history);
    QElapsedTimer timer;
    timer.start();
    pane.setPlainText(history + chunk);
    pane.moveCursor(QTextCursor::End);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, because the platform plugin is chosen when QApplication is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QString chunk;
    for (int i = 0; i < 100; ++i)
        chunk += line(i); // 10 kB

    // 2. Refresh cost.
    {
        ScriptWidget console;
        fill(console, 1 << 20);
        const double at1MB = medianRefreshMs(console, chunk, 21);
        // Adds to what the first fill and the 21 chunks already put through the same console,
        // bringing the total toward 100 MB.
        fill(console, 99LL << 20);
        const double at100MB = medianRefreshMs(console, chunk, 21);

        QString history;
        for (int i = 0; i < 10000; ++i)
            history += line(i);
        const double replace1MB = replaceWholeTextMs(history, chunk);
        // Ten copies of the 1 MB history give the 10 MB case.
        QString history10 = history.repeated(10);
        const double replace10MB = replaceWholeTextMs(history10, chunk);

        std::printf("refresh of 10 kB after   1 MB: %8.3f ms\n", at1MB);
        std::printf("refresh of 10 kB after 100 MB: %8.3f ms   (ratio 100 MB / 1 MB: %.2f)\n", at100MB, at100MB / at1MB);
        std::printf("whole-text replace,  1 MB history: %8.3f ms   (%.1f x an appending refresh)\n", replace1MB, replace1MB / at1MB);
        std::printf("whole-text replace, 10 MB history: %8.3f ms   (%.1f x an appending refresh)\n", replace10MB, replace10MB / at1MB);
    }

    // 1. Writes from a Python thread.
    {
        QTemporaryDir dir;
        VeskPythonModule host;
        host.setApplicationDirectory(QStringLiteral(VESK_APP_DIR));
        host.Init();
        // Without a working interpreter neither measurement can run, so the program exits with 1.
        if (host.error) {
            std::fprintf(stderr, "Python did not start: %s\n", qPrintable(host.errorText));
            return 1;
        }
        VeskPython api;
        host.bindCmd(&api);
        ScriptWidget console;
        // With a direct connection, ScriptWidget::write runs in whichever thread emits doWrite,
        // not queued to the console's thread.
        QObject::connect(&api, &VeskPython::doWrite, &console, &ScriptWidget::write, Qt::DirectConnection);

        // The baseline runs in the same interpreter before output is redirected, so these prints
        // never reach the console.
        host.RunCommand(QStringLiteral(
            "import io, time\n"
            "buffer = io.StringIO()\n"
            "start = time.perf_counter()\n"
            "for i in range(100000):\n"
            "    print('line', i, file=buffer)\n"
            "baseline_s = time.perf_counter() - start\n"));
        double baselineS = 0;
        {
            PythonGil gil;
            // PyImport_AddModule returns a borrowed reference, so only the attribute value is
            // released.
            PyObject *main = PyImport_AddModule("__main__");
            PyObject *value = PyObject_GetAttrString(main, "baseline_s");
            baselineS = PyFloat_AsDouble(value);
            Py_XDECREF(value);
        }

        host.RunCommand(PythonHooks::redirectOutput());
        QElapsedTimer timer;
        timer.start();
        // RunCommand returns once the thread is started; the time to show the output is measured
        // by the polling loop below.
        host.RunCommand(QStringLiteral(
            "import threading, time\n"
            "def writer():\n"
            "    global writer_s\n"
            "    start = time.perf_counter()\n"
            "    for i in range(100000):\n"
            "        print('line', i)\n"
            "    writer_s = time.perf_counter() - start\n"
            "threading.Thread(target=writer).start()\n"));
        // Stops when the last line is shown or after 120 s; a timeout leaves shownS at about 120.
        while (!console.shownText().endsWith(QLatin1String("line 99999\n")) && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const double shownS = timer.nsecsElapsed() / 1e9;
        host.RunCommand(PythonHooks::restoreOutput());
        double writerS = 0;
        {
            PythonGil gil;
            // writer_s is missing if the thread has not finished. A null value gives 0, and
            // PyErr_Clear drops the lookup error.
            PyObject *value = PyObject_GetAttrString(PyImport_AddModule("__main__"), "writer_s");
            writerS = value ? PyFloat_AsDouble(value) : 0;
            Py_XDECREF(value);
            PyErr_Clear();
        }
        std::printf("the Python thread itself spent %.3f s printing\n", writerS);
        std::printf("100,000 prints from a Python thread shown after %.3f s; same prints into io.StringIO: %.3f s "
                    "(ratio %.2f)\n", shownS, baselineS, shownS / baselineS);
    }
    return 0;
}
