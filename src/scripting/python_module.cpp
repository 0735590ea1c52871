#include "python_module.h"

#include "pythongil.h"
#include "veskapp_module_wrapper.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <string>

namespace {

// Waits up to a grace period for Python threads that are not daemons and then makes the
// interpreter's shutdown stop waiting for those still running, naming them on the process's
// standard error. Without this one plug-in thread left running would hang the program on close.
// Threads that survive are stopped by the interpreter when they next need the GIL.
constexpr const char *kFinishThreadsSource = R"PY(
def _vesk_finish_threads(grace_s):
    import sys, threading, time
    main = threading.main_thread()
    deadline = time.monotonic() + grace_s
    for t in threading.enumerate():
        if t is main or t.daemon:
            continue
        t.join(max(0.0, deadline - time.monotonic()))
    left = [t for t in threading.enumerate() if t is not main and not t.daemon and t.is_alive()]
    if not left:
        return
    stream = sys.__stderr__ or sys.stderr
    if stream is not None:
        names = ", ".join(t.name for t in left)
        print("VeskCapture: closing without waiting for Python threads still running: " + names,
              file=stream, flush=True)
    locks = getattr(threading, "_shutdown_locks", None)
    guard = getattr(threading, "_shutdown_locks_lock", None)
    if locks is not None and guard is not None:
        with guard:
            for t in left:
                lock = getattr(t, "_tstate_lock", None)
                if lock is not None:
                    locks.discard(lock)
    else:
        threading._shutdown = lambda: None
)PY";

} // namespace

VeskPythonModule::VeskPythonModule(QObject *parent)
    : QObject(parent)
    , m_reportError([](const QString &title, const QString &text) {
        QMessageBox::warning(nullptr, title, text);
    })
{
}

VeskPythonModule::~VeskPythonModule()
{
    if (!m_interpreterStarted)
        return;
    if (savedThreadState) {
        PyEval_RestoreThread(savedThreadState);
        savedThreadState = nullptr;
    } else {
        PyGILState_Ensure();
    }
    vesk::binding::releaseModule();
    finishPythonThreads();
    Py_FinalizeEx();
}

QString VeskPythonModule::pythonVersion()
{
    return QString::fromLatin1(Py_GetVersion()).section(QLatin1Char(' '), 0, 0);
}

QStringList VeskPythonModule::searchPath(const QString &applicationDirectory)
{
    static const char *const suffixes[] = {
        "/userPython", "/lib/python/lib-dynload", "/lib/python/site-packages", "/lib/python", "/python",
    };
    QStringList path;
    for (const char *suffix : suffixes)
        path << applicationDirectory + QLatin1String(suffix);
    return path;
}

QString VeskPythonModule::applicationDirectory() const
{
    return m_applicationDirectory.isEmpty() ? QCoreApplication::applicationDirPath()
                                            : m_applicationDirectory;
}

void VeskPythonModule::setApplicationDirectory(const QString &directory)
{
    m_applicationDirectory = directory;
}

void VeskPythonModule::Init()
{
    if (initialized) {
        error = true;
        errorText = QStringLiteral("Alread initialized");
        return;
    }
    initialized = true;
    error = false;
    savedThreadState = nullptr;

    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    // Environment variables count again; `isolated` has to go too, or they stay ignored.
    config.isolated = 0;
    config.use_environment = 1;
    // The search path below is the whole path: no site module appending the system's
    // directories, no path computed by the interpreter.
    config.site_import = 0;
    config.module_search_paths_set = 1;
    PyStatus status = PyStatus_Ok();
    for (const QString &dir : searchPath(applicationDirectory())) {
        if (dir.isEmpty())
            continue;
        const std::wstring wide = dir.toStdWString();
        status = PyWideStringList_Append(&config.module_search_paths, wide.c_str());
        if (PyStatus_Exception(status))
            break;
    }
    if (!PyStatus_Exception(status) && !m_bytecodeCacheDirectory.isEmpty()) {
        const std::wstring wide = m_bytecodeCacheDirectory.toStdWString();
        status = PyConfig_SetString(&config, &config.pycache_prefix, wide.c_str());
    }
    if (!PyStatus_Exception(status))
        status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);

    if (PyStatus_Exception(status)) {
        error = true;
        errorText = status.err_msg ? QString::fromUtf8(status.err_msg)
                                   : QStringLiteral("Initialization error");
        return;
    }
    m_interpreterStarted = true;

    if (!vesk::binding::createModule()) {
        error = true;
        errorText = QStringLiteral("Could not initialize core module");
    }

    savedThreadState = PyEval_SaveThread();
}

bool VeskPythonModule::bindCmd(QObject *api)
{
    if (error)
        return false;
    PythonGil gil;
    PyObject *module = PyImport_ImportModule("VeskApp");
    bool ok = false;
    if (module) {
        PyObject *wrapper = vesk::binding::wrapApi(api);
        if (wrapper)
            ok = PyModule_AddObject(module, "cmd", wrapper) == 0;
        if (!ok)
            Py_XDECREF(wrapper);
        Py_DECREF(module);
    }
    if (!ok || PyErr_Occurred()) {
        if (PyErr_Occurred())
            PyErr_Print();
        return false;
    }
    return true;
}

void VeskPythonModule::RunCommand(QString cmd)
{
    if (!initialized)
        Init();
    if (error)
        return;

    const QByteArray source = cmd.toLocal8Bit();

    if (QThread::currentThread() != thread()) {
        // Nothing is run and no widget is made here: the report goes to the owner's thread.
        const QString text = QStringLiteral("Executed on wrong thread: %0").arg(cmd);
        QMetaObject::invokeMethod(
            this, [this, text] { m_reportError(QStringLiteral("Python Error"), text); },
            Qt::QueuedConnection);
        return;
    }

    PythonGil gil;
    PyObject *mainModule = PyImport_AddModule("__main__"); // borrowed
    if (!mainModule) {
        PyErr_Print();
        return;
    }
    PyObject *globals = PyModule_GetDict(mainModule); // borrowed
    PyObject *result = PyRun_StringFlags(source.constData(), Py_file_input, globals, globals, nullptr);
    if (result) {
        Py_DECREF(result);
    } else if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
        // Printing a SystemExit would end the process: a stray exit() in a plug-in or in the
        // console must not take the stage's controller down with it.
        PyErr_Clear();
        PySys_WriteStderr("SystemExit ignored: VeskCapture keeps running\n");
    } else {
        PyErr_Print();
    }
    if (PyErr_Occurred())
        PyErr_Print();
}

void VeskPythonModule::Restart()
{
}

void VeskPythonModule::finishPythonThreads()
{
    // Called with the GIL held, just before finalising.
    PyObject *globals = PyDict_New();
    if (!globals)
        return;
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject *defined = PyRun_String(kFinishThreadsSource, Py_file_input, globals, globals);
    Py_XDECREF(defined);
    if (defined) {
        PyObject *function = PyDict_GetItemString(globals, "_vesk_finish_threads"); // borrowed
        PyObject *result = function ? PyObject_CallFunction(function, "d", m_threadGracePeriodMs / 1000.0)
                                    : nullptr;
        Py_XDECREF(result);
    }
    if (PyErr_Occurred())
        PyErr_Print();
    Py_DECREF(globals);
}
