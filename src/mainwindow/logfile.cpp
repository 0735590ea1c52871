#include "logfile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

LogFile::LogFile(QObject *parent)
    : QObject(parent)
{
}

LogFile::~LogFile() = default;

bool LogFile::open(const QString &path)
{
    close();
    m_file.setFileName(path);
    // Text mode: the lines end in "\n" on this platform, as written.
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void LogFile::close()
{
    if (m_file.isOpen())
        m_file.close();
}

void LogFile::setTimecode(const TCValue &tc)
{
    m_timecode = tc;
}

QString LogFile::stamp(const QDateTime &now, const TCValue &tc)
{
    // The C locale names the months in English: the log reads the same on every stage.
    QString text = QLocale::c().toString(now, QStringLiteral("dd/MMM/yy hh:mm:ss"));
    if (!tc.isEmpty())
        text += QStringLiteral(" - ") + tc.str();
    return text;
}

QStringList LogFile::lines(const QString &value)
{
    QStringList result;
    const QStringList pieces = value.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        if (!pieces.at(i).isEmpty())
            result.append(pieces.at(i));
    }
    const QString last = pieces.constLast().trimmed();
    if (!last.isEmpty())
        result.append(last);
    return result;
}

QString LogFile::logPathFor(const QString &workingFile)
{
    const QFileInfo info(workingFile);
    return info.absolutePath() + QLatin1Char('/') + info.baseName() + QStringLiteral(".log");
}

void LogFile::write(const QString &value)
{
    if (!m_file.isOpen())
        return;
    const QStringList pieces = lines(value);
    if (pieces.isEmpty())
        return;
    const QString prefix = stamp(QDateTime::currentDateTime(), m_timecode);
    QString text;
    for (const QString &piece : pieces)
        text += prefix + QStringLiteral(" - ") + piece + QLatin1Char('\n');
    m_file.write(text.toUtf8());
    // QFile buffers; the line must reach the operating system now, not at the next 16 KB.
    m_file.flush();
}
