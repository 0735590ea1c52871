// The signals that ask the program to end arrive as a Qt signal on the event loop instead of
// ending the process, and a write to a closed socket is an error instead of SIGPIPE.
#include "terminationsignals.h"

#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

class TerminationSignalsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endSignalArrivesOnTheEventLoop_data();
    void endSignalArrivesOnTheEventLoop();
    void writeToAClosedSocketIsAnError();
};

void TerminationSignalsTest::endSignalArrivesOnTheEventLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// Each delivery once, with its number, and the handlers that were there before come back.
void TerminationSignalsTest::endSignalArrivesOnTheEventLoop()
{
    QFETCH(int, signalNumber);
    struct sigaction before = {};
    ::sigaction(signalNumber, nullptr, &before);
    {
        TerminationSignals signals;
        QVERIFY(signals.isActive());
        QSignalSpy received(&signals, &TerminationSignals::received);
        ::raise(signalNumber);
        ::raise(signalNumber);
        QTRY_COMPARE(received.count(), 2);
        QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
        QCOMPARE(received.at(1).at(0).toInt(), signalNumber);
    }
    struct sigaction after = {};
    ::sigaction(signalNumber, nullptr, &after);
    QVERIFY(after.sa_handler == before.sa_handler);
}

void TerminationSignalsTest::writeToAClosedSocketIsAnError()
{
    // Whatever this process inherited: the default ends it.
    std::signal(SIGPIPE, SIG_DFL);
    TerminationSignals::ignoreBrokenPipes();
    int ends[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close(ends[1]);
    const char byte = 'x';
    const ssize_t written = ::write(ends[0], &byte, 1);
    const int error = errno;
    ::close(ends[0]);
    QCOMPARE(written, ssize_t(-1));
    QCOMPARE(error, EPIPE);
}

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "tst_terminationsignals.moc"
