#pragma once

#include <QObject>

class QSocketNotifier;

// The process signals that ask the program to end (SIGTERM at logout or shutdown, SIGINT from
// Ctrl+C in a terminal, SIGHUP when the terminal goes away), turned into a Qt signal on the main
// thread, so that the program can close the way the operator closes it (working file saved,
// package torn down, audio take finished) instead of dying where it stands.
//
// The handler does only what is safe inside a signal handler: it writes the signal's number
// into one end of a socket pair. A QSocketNotifier on the other end emits received() from
// whatever event loop the main thread runs, a nested one (a message box) included.
//
// One object at a time; create and delete it on the main thread. Deleting it puts back the
// handlers that were there before.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Whether the handlers are in place (a socket pair could be made).
    bool isActive() const { return m_notifier != nullptr; }

    // Writing to a pipe or socket whose reader has gone (a device peer that closed) then fails
    // with EPIPE instead of ending the process. Process-wide; call it first thing.
    static void ignoreBrokenPipes();

Q_SIGNALS:
    // SIGTERM, SIGINT or SIGHUP arrived. Once per signal delivered.
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
};
