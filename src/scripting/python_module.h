#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// From Python.h, which this header leaves out so that it can be included anywhere.
typedef struct _ts PyThreadState;

// Owns the one embedded Python interpreter of the process.
//
// Lives on the main thread; every method and slot must be called there. Start-up creates it
// without a parent, the main window calls Init() and bindCmd() once, then sends every piece of
// Python source through RunCommand() (queued, so commands run in request order). Between two
// commands no thread holds the GIL. The destructor finalises the interpreter.
class VeskPythonModule : public QObject
{
    Q_OBJECT

public:
    explicit VeskPythonModule(QObject *parent = nullptr);
    ~VeskPythonModule() override;

    // Starts the interpreter with an isolated configuration (environment variables honoured)
    // and exactly the search path of searchPath(), creates the VeskApp module and releases
    // the GIL. On failure sets `error` and `errorText`; the program then runs without Python.
    void Init();

    // Binds `api` (a VeskPython) into the VeskApp module as `cmd`. The wrapper does not own
    // the object. Prints the Python error to the process's stderr and returns false on failure.
    bool bindCmd(QObject *api);

    // The version of the Python library the program runs, e.g. "3.11.2".
    static QString pythonVersion();

    // The module search path the interpreter gets for an application directory, in order.
    static QStringList searchPath(const QString &applicationDirectory);

    // The directory the search path is built from; QCoreApplication::applicationDirPath()
    // unless set (tests point it at a folder of their own). Only meaningful before Init().
    QString applicationDirectory() const;
    void setApplicationDirectory(const QString &directory);

    // Where compiled modules (.pyc) are kept, instead of __pycache__ folders beside the
    // sources (which belong to the install and may not be written). Empty: beside the
    // sources. Only meaningful before Init().
    void setBytecodeCacheDirectory(const QString &directory) { m_bytecodeCacheDirectory = directory; }

    // How long the destructor waits for Python threads that are not daemons before it
    // finalises the interpreter without them.
    void setThreadGracePeriodMs(int milliseconds) { m_threadGracePeriodMs = milliseconds; }

    // Shows an error to the operator (title, text); a message box unless replaced. Always
    // called on the thread that owns the host.
    using ErrorReporter = std::function<void(const QString &title, const QString &text)>;
    void setErrorReporter(ErrorReporter reporter) { m_reportError = std::move(reporter); }

    bool error = false;
    QString errorText;
    bool initialized = false;
    PyThreadState *savedThreadState = nullptr;

public Q_SLOTS:
    void RunCommand(QString cmd);
    // Not offered: nothing restarts the interpreter.
    void Restart();

private:
    void finishPythonThreads();

    QString m_applicationDirectory;
    QString m_bytecodeCacheDirectory;
    bool m_interpreterStarted = false;
    int m_threadGracePeriodMs = 2000;
    ErrorReporter m_reportError;
};
