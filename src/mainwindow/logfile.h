#pragma once

#include "timecodevalue.h"

#include <QFile>
#include <QObject>
#include <QString>

class QDateTime;

// The shoot's plain-text log beside the working file: one line per entry, stamped with the
// local date and time and, once one has been received, timecode A:
//
//     07/Mar/24 14:05:09 - 14:05:08:12 - command record Shot1_001
//
// Every line is handed to the operating system as it is written, so a crash of the program
// loses nothing that was logged. Main thread only.
class LogFile : public QObject
{
    Q_OBJECT

public:
    explicit LogFile(QObject *parent = nullptr);
    ~LogFile() override;

    // Closes any open log, then opens `path` for appending (a missing file is created).
    // Returns whether the log is open.
    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.fileName(); }

    // The timecode put into the stamps; an empty value leaves it out.
    void setTimecode(const TCValue &tc);

    // The stamp of a line written at `now`: "dd/MMM/yy hh:mm:ss" with English month
    // abbreviations whatever the locale, then " - " and the timecode when there is one.
    static QString stamp(const QDateTime &now, const TCValue &tc);
    // The pieces of `value` that become lines: every piece ending at a line break that is not
    // empty, as it is; then the rest after the last line break, trimmed, when not empty.
    static QStringList lines(const QString &value);

    // The log path of a working file: its directory, its name up to the first dot, ".log".
    static QString logPathFor(const QString &workingFile);

public Q_SLOTS:
    // Appends the lines of `value`, all with the same stamp. Does nothing while no log is open.
    void write(const QString &value);

private:
    QFile m_file;
    TCValue m_timecode;
};
