#pragma once

#include <QMutex>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QSettings;

namespace Ui {
class ScriptWidget;
}

// The script console: an output pane for everything the application reports as text, and an
// editor from which the operator runs Python.
//
// write() may be called from any thread; it only queues the text. The pane is refreshed on the
// main thread every 150 ms with everything queued since, appended in write order, so a refresh
// costs what the new text costs however long the program has run. The pane keeps the last
// kMaxPaneLines lines; every text also goes out through logWrite() for the log file, which keeps
// everything.
class ScriptWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kUpdateIntervalMs = 150;
    // About a hundred record/stop cycles of output: every line held costs the pane some 600
    // bytes of layout, and the log file keeps everything anyway.
    static constexpr int kMaxPaneLines = 5000;

    explicit ScriptWidget(QWidget *parent = nullptr);
    ~ScriptWidget() override;

    // Queues text for the pane. Any thread.
    void write(const QString &text);

    void save(QSettings *settings) const;
    void load(QSettings *settings);

    // Shows what is queued now instead of at the next refresh (the window is closing).
    void refreshNow() { updateTimeout(); }

    // The output pane's text (for tests and diagnostics).
    QString shownText() const;

Q_SIGNALS:
    // Python source the operator asked to run.
    void pythonCommand(QString command);
    // Text for the log file, in the order it is shown: every refreshed text, and the commands
    // that are logged without being shown.
    void logWrite(QString text);

public Q_SLOTS:
    // A command the application sends to Python: shown when "Log All Commands" is on, else
    // only logged.
    void echoCommand(QString command);

private Q_SLOTS:
    void runScript();
    void runSelected();
    void clearHistory();
    void clearScript();
    void updateTimeout();

private:
    void run(const QString &text);

    QMutex m_mutex;
    Ui::ScriptWidget *m_ui;
    QTimer m_updateTimer;
    QStringList m_pending;
};
