#include "mainwindow.h"

#include "python_cmd.h"
#include "python_module.h"
#include "pythonhooks.h"
#include "scriptwidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <cstdio>

namespace {
constexpr int kDelayedStartMs = 200;
}

MainWindow::MainWindow(QSettings *settings, VeskPythonModule *python, VeskPython *api,
                       QWidget *parent)
    : QMainWindow(parent)
    , m_settings(settings)
    , m_python(python)
    , m_api(api)
    , m_console(new ScriptWidget(this))
{
    setWindowTitle(QStringLiteral("VeskCapture %1").arg(QCoreApplication::applicationVersion()));
    m_console->setObjectName(QStringLiteral("script"));
    setCentralWidget(m_console);
    resize(900, 600);

    connect(this, &MainWindow::doRunPython, m_python, &VeskPythonModule::RunCommand,
            Qt::QueuedConnection);
    connect(this, &MainWindow::doRunPython, m_console, &ScriptWidget::echoCommand,
            Qt::QueuedConnection);
    connect(m_console, &ScriptWidget::pythonCommand, m_python, &VeskPythonModule::RunCommand,
            Qt::QueuedConnection);
    // The console's write only queues under its own lock, so Python threads may call it
    // directly: no event per printed text.
    connect(m_api, &VeskPython::doWrite, m_console, &ScriptWidget::write, Qt::DirectConnection);
    connect(m_console, &ScriptWidget::logWrite, this, [](const QString &text) {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        if (!text.endsWith(QLatin1Char('\n')))
            std::fputc('\n', stdout);
        std::fflush(stdout);
    });

    m_api->setMainWindowValue(this);
    m_python->Init();
    if (m_python->error) {
        QMessageBox::warning(this, QStringLiteral("Could not start python"), m_python->errorText,
                             QMessageBox::Ok);
    } else {
        m_console->write(tr("Python %1 started\n").arg(VeskPythonModule::pythonVersion()));
    }
    m_python->bindCmd(m_api);
    Q_EMIT doRunPython(PythonHooks::redirectOutput());
    m_console->load(m_settings);

    QTimer::singleShot(kDelayedStartMs, this, &MainWindow::delayedStart);
}

MainWindow::~MainWindow()
{
    // What the tear-down hook printed after the last refresh.
    m_console->refreshNow();
}

void MainWindow::delayedStart()
{
    if (m_closing)
        return;
    Q_EMIT doRunPython(PythonHooks::startup());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closing) {
        m_closing = true;
        Q_EMIT doRunPython(PythonHooks::teardown());
        Q_EMIT doRunPython(PythonHooks::restoreOutput());
        m_console->save(m_settings);
    }
    event->accept();
}
