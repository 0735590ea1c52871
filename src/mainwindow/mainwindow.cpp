#include "mainwindow.h"

#include "python_cmd.h"
#include "python_module.h"
#include "pythonhooks.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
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
    , m_output(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("VeskCapture %1").arg(QCoreApplication::applicationVersion()));
    m_output->setReadOnly(true);
    m_output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setCentralWidget(m_output);
    resize(900, 600);

    connect(this, &MainWindow::doRunPython, m_python, &VeskPythonModule::RunCommand,
            Qt::QueuedConnection);
    connect(m_api, &VeskPython::doWrite, this, &MainWindow::showMessage);

    m_python->Init();
    if (m_python->error) {
        QMessageBox::warning(this, QStringLiteral("Could not start python"), m_python->errorText,
                             QMessageBox::Ok);
    } else {
        showMessage(tr("Python %1 started\n").arg(VeskPythonModule::pythonVersion()));
    }
    m_python->bindCmd(m_api);
    Q_EMIT doRunPython(PythonHooks::redirectOutput());

    QTimer::singleShot(kDelayedStartMs, this, &MainWindow::delayedStart);
}

MainWindow::~MainWindow() = default;

void MainWindow::showMessage(const QString &text)
{
    QTextCursor cursor(m_output->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    m_output->setTextCursor(cursor);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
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
    }
    event->accept();
}
