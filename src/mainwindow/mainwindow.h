#pragma once

#include <QMainWindow>

class ScriptWidget;
class QSettings;
class VeskPython;
class VeskPythonModule;

// The application's top-level window.
//
// For now a plain window around the script console: it starts Python, binds `cmd`, redirects
// Python's output into the console, runs the package's start-up hook 200 ms after it is built
// and its tear-down hook when it closes. Until the log file exists, what the console logs goes
// to the process's standard output.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(QSettings *settings, VeskPythonModule *python, VeskPython *api,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    ScriptWidget *console() const { return m_console; }

Q_SIGNALS:
    void doRunPython(QString command);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void delayedStart();

    QSettings *m_settings = nullptr;
    VeskPythonModule *m_python = nullptr;
    VeskPython *m_api = nullptr;
    ScriptWidget *m_console = nullptr;
    bool m_closing = false;
};
