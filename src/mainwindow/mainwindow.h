#pragma once

#include <QMainWindow>

class QPlainTextEdit;
class QSettings;
class VeskPython;
class VeskPythonModule;

// The application's top-level window.
//
// For now a plain window: it starts Python, binds `cmd`, redirects Python's output into its
// text pane (and the process's standard output), runs the package's start-up hook 200 ms after
// it is built and its tear-down hook when it closes.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(QSettings *settings, VeskPythonModule *python, VeskPython *api,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    // Text for the operator: shown in the pane, echoed to standard output.
    void showMessage(const QString &text);

Q_SIGNALS:
    void doRunPython(QString command);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void delayedStart();

    QSettings *m_settings = nullptr;
    VeskPythonModule *m_python = nullptr;
    VeskPython *m_api = nullptr;
    QPlainTextEdit *m_output = nullptr;
    bool m_closing = false;
};
