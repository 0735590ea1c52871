/*
 * Implements the script console. The run buttons and Control+Return feed text through run(), which
 * queues it for the pane and emits it for Python. write() from any thread only appends to that
 * queue under the mutex. A timer started in the constructor drains the queue every
 * kUpdateIntervalMs on the widget's thread, sending each text to logWrite() and appending them all
 * to the output pane at once.
 */
#include "scriptwidget.h"

#include "settingskeys.h"
#include "ui_scriptwidget.h"

#include <QFont>
#include <QMutexLocker>
#include <QScrollBar>
#include <QSettings>
#include <QTextCursor>

namespace {
constexpr char kMonospaceFamily[] = "DejaVu Sans Mono";
constexpr int kPaneFontPointSize = 9;
constexpr int kButtonFontPointSize = 7;
} // namespace

ScriptWidget::ScriptWidget(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::ScriptWidget)
{
    m_ui->setupUi(this);
    setWindowTitle(tr("Script Editor"));

    connect(m_ui->buttonRun, &QPushButton::pressed, this, &ScriptWidget::runScript);
    connect(m_ui->buttonRunSelected, &QPushButton::pressed, this, &ScriptWidget::runSelected);
    connect(m_ui->buttonClearScript, &QPushButton::pressed, this, &ScriptWidget::clearScript);
    connect(m_ui->buttonClearHistory, &QPushButton::pressed, this, &ScriptWidget::clearHistory);
    connect(m_ui->script, &ScriptEditor::executeSelected, this, &ScriptWidget::runSelected);
    connect(&m_updateTimer, &QTimer::timeout, this, &ScriptWidget::updateTimeout);

    QFont small = font();
    small.setPointSize(kButtonFontPointSize);
    for (QWidget *control : {static_cast<QWidget *>(m_ui->buttonRun), static_cast<QWidget *>(m_ui->buttonRunSelected),
                             static_cast<QWidget *>(m_ui->checkBoxLogAll), static_cast<QWidget *>(m_ui->buttonClearHistory),
                             static_cast<QWidget *>(m_ui->buttonClearScript)})
        control->setFont(small);
    const QFont monospace(QLatin1String(kMonospaceFamily), kPaneFontPointSize);
    m_ui->history->setFont(monospace);
    m_ui->script->setFont(monospace);
    // The pane is a window on the recent output; the log file keeps everything.
    m_ui->history->setMaximumBlockCount(kMaxPaneLines);
    m_ui->history->setFocus();

    m_updateTimer.start(kUpdateIntervalMs);
}

ScriptWidget::~ScriptWidget()
{
    delete m_ui;
}

void ScriptWidget::write(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_pending.append(text);
}

void ScriptWidget::echoCommand(QString command)
{
    // When it is checked, the command is queued and logged at the next refresh like any other
    // text. Otherwise it goes straight to logWrite() and never reaches the pane.
    if (m_ui->checkBoxLogAll->isChecked())
        write(command + QLatin1Char('\n'));
    else
        Q_EMIT logWrite(command);
}

void ScriptWidget::run(const QString &text)
{
    if (text.isEmpty())
        return;
    write(text);
    // Makes the next output start on its own line: a selection print(1) is shown as print(1)
    // followed by a newline.
    if (!text.endsWith(QLatin1Char('\n')))
        write(QStringLiteral("\n"));
    Q_EMIT pythonCommand(text);
}

void ScriptWidget::runScript()
{
    run(m_ui->script->toPlainText());
}

void ScriptWidget::runSelected()
{
    QString selected = m_ui->script->textCursor().selectedText();
    // selectedText() separates lines with U+2029; without this replacement, Python would receive
    // one line it cannot parse.
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    run(selected);
}

void ScriptWidget::clearHistory()
{
    m_ui->history->clear();
}

void ScriptWidget::clearScript()
{
    m_ui->script->clear();
}

void ScriptWidget::updateTimeout()
{
    QStringList texts;
    {
        QMutexLocker lock(&m_mutex);
        // Idle ticks return here without touching the pane.
        if (m_pending.isEmpty())
            return;
        // Swapping the queue out under the lock keeps writers on other threads from waiting while
        // the pane is updated.
        texts.swap(m_pending);
    }
    for (const QString &text : std::as_const(texts))
        Q_EMIT logWrite(text);

    QTextCursor cursor(m_ui->history->document());
    cursor.movePosition(QTextCursor::End);
    // One insertion for the whole batch; the pane's block limit then drops the oldest lines.
    cursor.insertText(texts.join(QString()));
    m_ui->history->moveCursor(QTextCursor::End);
    // Keeps the newest output in view.
    m_ui->history->verticalScrollBar()->setValue(m_ui->history->verticalScrollBar()->maximum());
}

QString ScriptWidget::shownText() const
{
    return m_ui->history->toPlainText();
}

void ScriptWidget::save(QSettings *settings) const
{
    settings->setValue(SettingsKeys::ConsoleScript.name, m_ui->script->toPlainText());
    settings->setValue(SettingsKeys::EchoAllCommands.name, m_ui->checkBoxLogAll->isChecked());
}

void ScriptWidget::load(QSettings *settings)
{
    m_ui->script->setPlainText(SettingsKeys::read(*settings, SettingsKeys::ConsoleScript));
    m_ui->checkBoxLogAll->setChecked(SettingsKeys::read(*settings, SettingsKeys::EchoAllCommands));
}
