#pragma once

#include <QObject>
#include <QString>

// The object through which Python reads the application's state and drives it, bound into the
// interpreter as VeskApp.cmd. It is also Python's standard output and error stream.
//
// Operations that only emit a signal may be called from any thread; receivers on the main
// thread get the call queued.
class VeskPython : public QObject
{
    Q_OBJECT

public:
    explicit VeskPython(QObject *parent = nullptr);

    void write(const QString &text);
    void flush();

Q_SIGNALS:
    void doWrite(QString text);
};
