/*
 * Tests for the embedded Python host. initTestCase builds one VeskPythonModule on a temporary
 * application directory, calls Init, and binds a VeskPython to it. Every test then sends code with
 * RunCommand and reads results back from the globals of __main__ through mainGlobal, which takes
 * the GIL for itself. Because all tests share that one interpreter and namespace, and slots run in
 * declaration order, secondInitFails comes last: it leaves the host failed, and after that no
 * command runs anything.
 */
#include "python_cmd.h"
#include "python_module.h"
#include "pythongil.h"
#include "pythonhooks.h"
#include "pythontestenv.h"
#include "qtcasters.h"

#include <pybind11/pybind11.h>

#include <QSignalSpy>
#include <QTest>

#include <thread>

namespace py = pybind11;

class PythonHostTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void searchPathForAnApplicationDirectory();
    void interpreterUsesExactlyTheSearchPath();
    void userPythonShadowsPython();
    void commandsShareMainNamespace();
    void syntaxErrorIsPrintedAndHostKeepsRunning();
    void systemExitDoesNotEndTheProgram();
    void pythonThreadRunsWhileEventLoopIdles();
    void commandFromAnotherThreadRunsNothing();
    void importVeskAppTwiceGivesHostModuleWithCmd();
    void outputRedirectionReachesCmd();
    void debianPackagesAreReachable();
    void secondInitFails();

private:
    // Value of a global of __main__, converted to text ("<missing>" when unset).
    QString mainGlobal(const char *name);

    // Owns the temporary directory that becomes the application directory; writeFile paths are
    // relative to it.
    PythonTestEnvironment m_env;
    // Created once in initTestCase and shared by every test, so a global one command sets stays in
    // __main__ for later tests.
    VeskPythonModule *m_host = nullptr;
    VeskPython *m_api = nullptr;
};

QString PythonHostTest::mainGlobal(const char *name)
{
    // The GIL is free between commands (initTestCase checks this), so this thread must take it
    // before touching __main__.
    PythonGil gil;
    py::dict globals = py::module_::import("__main__").attr("__dict__");
    if (!globals.contains(name))
        return QStringLiteral("<missing>");
    // py::str gives Python's own text for any value: 42 becomes "42" and True becomes "True",
    // which is what the comparisons expect.
    return py::str(globals[name]).cast<QString>();
}

void PythonHostTest::initTestCase()
{
    QVERIFY(m_env.isValid());
    // shadowtest.py exists in both userPython and python, while onlypython.py exists only in
    // python, so one import shows the search order and the other shows that python is still
    // searched.
    QVERIFY(m_env.writeFile(QStringLiteral("userPython/shadowtest.py"), "WHERE = 'userPython'\n"));
    QVERIFY(m_env.writeFile(QStringLiteral("python/shadowtest.py"), "WHERE = 'python'\n"));
    QVERIFY(m_env.writeFile(QStringLiteral("python/onlypython.py"), "WHERE = 'python'\n"));

    m_host = new VeskPythonModule();
    m_host->setApplicationDirectory(m_env.path());
    m_host->Init();
    QVERIFY2(!m_host->error, qPrintable(m_host->errorText));
    QVERIFY(m_host->initialized);
    // Init must leave a saved thread state behind and release the GIL; otherwise the Python thread
    // in pythonThreadRunsWhileEventLoopIdles could never run.
    QVERIFY(m_host->savedThreadState);
    // The GIL is free after Init: no thread holds it between commands.
    QCOMPARE(PyGILState_Check(), 0);

    m_api = new VeskPython();
    // Binding is what gives the VeskApp module its cmd attribute, which
    // importVeskAppTwiceGivesHostModuleWithCmd checks.
    QVERIFY(m_host->bindCmd(m_api));
}

void PythonHostTest::cleanupTestCase()
{
    delete m_host;
    delete m_api;
}

void PythonHostTest::searchPathForAnApplicationDirectory()
{
    // userPython comes first and python last, so a module in userPython hides one of the same name
    // in python.
    QCOMPARE(VeskPythonModule::searchPath(QStringLiteral("/opt/app")),
             QStringList({"/opt/app/userPython", "/opt/app/lib/python/lib-dynload",
                          "/opt/app/lib/python/site-packages", "/opt/app/lib/python",
                          "/opt/app/python"}));
}

void PythonHostTest::interpreterUsesExactlyTheSearchPath()
{
    // sys.path is joined with '|' into one string, so any extra entry, missing entry or change of
    // order makes the comparison fail.
    m_host->RunCommand(QStringLiteral("import sys\nsearch_path = '|'.join(sys.path)"));
    QCOMPARE(mainGlobal("search_path"),
             VeskPythonModule::searchPath(m_env.path()).join(QLatin1Char('|')));
}

void PythonHostTest::userPythonShadowsPython()
{
    m_host->RunCommand(QStringLiteral("import shadowtest, onlypython\n"
                                      "where = shadowtest.WHERE + ',' + onlypython.WHERE"));
    QCOMPARE(mainGlobal("where"), QStringLiteral("userPython,python"));
}

void PythonHostTest::commandsShareMainNamespace()
{
    m_host->RunCommand(QStringLiteral("shared_value = 41"));
    m_host->RunCommand(QStringLiteral("shared_value += 1"));
    QCOMPARE(mainGlobal("shared_value"), QStringLiteral("42"));
}

void PythonHostTest::syntaxErrorIsPrintedAndHostKeepsRunning()
{
    // stderr is swapped inside Python for a StringIO, so the tracebacks RunCommand prints can be
    // read back as a global; the later command restores it for the tests that follow.
    m_host->RunCommand(QStringLiteral("import io, sys\ncaptured = io.StringIO()\n"
                                      "saved_stderr = sys.stderr\nsys.stderr = captured"));
    // A compile-time error; the next line is a run-time NameError. Both must be printed with a
    // traceback, and neither may set m_host->error.
    m_host->RunCommand(QStringLiteral("def broken(:\n    pass"));
    m_host->RunCommand(QStringLiteral("undefined_name_here"));
    m_host->RunCommand(QStringLiteral("sys.stderr = saved_stderr\nprinted = captured.getvalue()\n"
                                      "after_error = 'ran'"));
    const QString printed = mainGlobal("printed");
    QVERIFY2(printed.contains(QLatin1String("SyntaxError")), qPrintable(printed));
    QVERIFY2(printed.contains(QLatin1String("NameError")), qPrintable(printed));
    QVERIFY2(printed.contains(QLatin1String("Traceback")), qPrintable(printed));
    QCOMPARE(mainGlobal("after_error"), QStringLiteral("ran"));
    QVERIFY(!m_host->error);
}

void PythonHostTest::systemExitDoesNotEndTheProgram()
{
    // sys.exit raises SystemExit; the host must catch it like any other exception, or the process
    // would end here.
    m_host->RunCommand(QStringLiteral("import sys\nsys.exit(3)"));
    m_host->RunCommand(QStringLiteral("still_running = 'yes'"));
    QCOMPARE(mainGlobal("still_running"), QStringLiteral("yes"));
}

void PythonHostTest::pythonThreadRunsWhileEventLoopIdles()
{
    // The worker adds 1 to ticks twenty times, sleeping 5 ms each time, so it needs about 100 ms
    // of its own; the 5000 ms limit leaves room for a slow machine.
    m_host->RunCommand(QStringLiteral(
        "import threading, time\n"
        "ticks = 0\n"
        "def worker():\n"
        "    global ticks\n"
        "    for _ in range(20):\n"
        "        ticks += 1\n"
        "        time.sleep(0.005)\n"
        "threading.Thread(target=worker, name='ticker').start()\n"));
    // Nothing runs Python on the main thread now; the thread only gets on if the GIL is free.
    QTRY_COMPARE_WITH_TIMEOUT(mainGlobal("ticks"), QStringLiteral("20"), 5000);
}

void PythonHostTest::commandFromAnotherThreadRunsNothing()
{
    QString title;
    QString text;
    Qt::HANDLE reportThread = nullptr;
    // Records the title, the text and the calling thread, so the test can check both the message
    // and which thread reported it.
    m_host->setErrorReporter([&](const QString &t, const QString &x) {
        title = t;
        text = x;
        reportThread = QThread::currentThreadId();
    });

    // The thread is joined before checking, so any report has already been requested by the time
    // QTRY starts.
    std::thread caller([this] { m_host->RunCommand(QStringLiteral("from_other_thread = 1")); });
    caller.join();

    // QTRY runs the event loop, so a report delivered through it still arrives; the check below
    // then requires it to come on this thread, not on the caller's.
    QTRY_COMPARE(text, QStringLiteral("Executed on wrong thread: from_other_thread = 1"));
    QCOMPARE(title, QStringLiteral("Python Error"));
    QCOMPARE(reportThread, QThread::currentThreadId());
    QCOMPARE(mainGlobal("from_other_thread"), QStringLiteral("<missing>"));
}

void PythonHostTest::importVeskAppTwiceGivesHostModuleWithCmd()
{
    // Both imports must give the same module object, and cmd must be the VeskPython that bindCmd
    // attached.
    m_host->RunCommand(QStringLiteral("import VeskApp as first\n"
                                      "import VeskApp as second\n"
                                      "same_module = first is second and hasattr(first, 'cmd')\n"
                                      "module_type = type(first.cmd).__name__"));
    QCOMPARE(mainGlobal("same_module"), QStringLiteral("True"));
    QCOMPARE(mainGlobal("module_type"), QStringLiteral("VeskPython"));
}

void PythonHostTest::outputRedirectionReachesCmd()
{
    // Each doWrite emission carries one piece of text as its first argument; the pieces are joined
    // below to rebuild the output.
    QSignalSpy written(m_api, &VeskPython::doWrite);
    m_host->RunCommand(PythonHooks::redirectOutput());
    // The print and the traceback of the ValueError must both reach cmd, in order, while the
    // redirection is in place.
    m_host->RunCommand(QStringLiteral("print('hello from python')\nraise ValueError('boom')"));
    m_host->RunCommand(PythonHooks::restoreOutput());

    QString all;
    for (const QList<QVariant> &call : written)
        all += call.at(0).toString();
    QVERIFY2(all.startsWith(QLatin1String("hello from python\n")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("ValueError: boom")), qPrintable(all));

    written.clear();
    // After restoreOutput, print goes back to the process stream, so no doWrite may be emitted.
    m_host->RunCommand(QStringLiteral("print('back on the process stream')"));
    QCOMPARE(written.count(), 0);
}

void PythonHostTest::debianPackagesAreReachable()
{
    // lib/python/site-packages reaches the system's packages; openpyxl is one the build installs.
    m_host->RunCommand(QStringLiteral("import openpyxl\nopenpyxl_found = 'yes'"));
    QCOMPARE(mainGlobal("openpyxl_found"), QStringLiteral("yes"));
}

void PythonHostTest::secondInitFails()
{
    // A second Init on the same host must fail and set error and errorText; from then on
    // RunCommand executes nothing.
    m_host->Init();
    QVERIFY(m_host->error);
    QCOMPARE(m_host->errorText, QStringLiteral("Alread initialized"));
    // Failed: commands run nothing from now on.
    m_host->RunCommand(QStringLiteral("after_second_init = 1"));
    QCOMPARE(mainGlobal("after_second_init"), QStringLiteral("<missing>"));
}

QTEST_MAIN(PythonHostTest)
#include "tst_pythonhost.moc"
