#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress of long work that Python runs on a thread of its own (collecting media, copying
// selects, publishing): a bar, a text under it and a Cancel button. Not modal: the window keeps
// recording meanwhile. Cancel (or closing the dialog while the work runs) emits cancelRequested
// once; the work ends itself and calls finish(), after which the button reads Close.
// Main thread only (VeskPython hands the calls over).
class ProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProgressDialog(const QString &title, QWidget *parent = nullptr);

    // `fraction` from 0 to 1 (a value below 0 shows a busy bar); `text` under the bar.
    void setProgress(double fraction, const QString &text);
    // The work is over: `text` says how it ended; the bar stays where it was.
    void finish(const QString &text);
    bool isFinished() const { return m_finished; }
    bool cancelWasRequested() const { return m_cancelRequested; }
    // Escape or the window's close button: a cancel request while the work runs.
    void reject() override;

Q_SIGNALS:
    void cancelRequested();

private:
    void requestCancel();

    QProgressBar *m_bar = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_button = nullptr;
    bool m_finished = false;
    bool m_cancelRequested = false;
};
