#include "take.h"

#include "devicerecord.h"
#include "takelogkeys.h"

#include <QJsonArray>
#include <QJsonValue>

namespace Keys = TakeLogKeys::Json;

namespace {

QString stringValue(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

// Only JSON numbers count; a string holding digits does not.
int intValue(const QJsonValue &value)
{
    return value.isDouble() ? value.toInt() : 0;
}

TCValue timecodeValue(const QJsonValue &value)
{
    TCValue timecode;
    timecode = stringValue(value);
    return timecode;
}

QStringList stringList(const QJsonValue &value)
{
    QStringList list;
    if (!value.isArray())
        return list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue &element : array)
        list.append(stringValue(element));
    return list;
}

// RFC 4180: the field in double quotes, every double quote inside doubled. Every text field of
// the line is quoted, whether or not it holds a comma, quote or line break.
void appendQuoted(QString &line, QStringView text)
{
    line += u'"';
    for (const QChar c : text) {
        if (c == u'"')
            line += u'"';
        line += c;
    }
    line += u'"';
}

// Like C's "%g": shortest form, at most six significant digits.
QString csvSeconds(float seconds)
{
    return QString::number(double(seconds), 'g', 6);
}

// Seconds from start to end. Timecode runs through the day and starts again at midnight, so an
// end earlier than its start is a take over midnight: a day is added. (An end still earlier
// after that is not a crossing but inconsistent counters, and stays as computed.)
float durationSeconds(const TCValue &start, const TCValue &end)
{
    constexpr double SecondsPerDay = 24.0 * 3600.0;
    double seconds = secondsBetween(end, start);
    if (seconds < 0.0 && seconds + SecondsPerDay >= 0.0)
        seconds += SecondsPerDay;
    return float(seconds);
}

QString startEndText(const TCValue &a, const TCValue &b)
{
    if (a.isEmpty())
        return b.str();
    if (b.isEmpty())
        return a.str();
    return QStringLiteral("%1 - %2").arg(a.str(), b.str());
}

} // namespace

Take::Take(QString shotName, QString takeName, QString notes, QString description, TCValue start,
           TCValue startAlt, int takeNumber, int id, QStringList subjects, QStringList props,
           StringPairList meta)
    : shotName(std::move(shotName))
    , takeName(std::move(takeName))
    , notes(std::move(notes))
    , description(std::move(description))
    , start(start)
    , startAlt(startAlt)
    , takeNumber(takeNumber)
    , id(id)
    , origName(this->takeName)
    , meta(std::move(meta))
    , subjects(std::move(subjects))
    , props(std::move(props))
{
}

Take::Take(const QJsonObject &json)
    : shotName(stringValue(json.value(Keys::ShotName)))
    , takeName(stringValue(json.value(Keys::TakeName)))
    , notes(stringValue(json.value(Keys::Notes)))
    , description(stringValue(json.value(Keys::Description)))
    , start(timecodeValue(json.value(Keys::Start)))
    , end(timecodeValue(json.value(Keys::End)))
    , startAlt(timecodeValue(json.value(Keys::StartAlt)))
    , endAlt(timecodeValue(json.value(Keys::EndAlt)))
    , info(stringValue(json.value(Keys::Info)))
    , select(stringValue(json.value(Keys::Select)))
    , userData(stringValue(json.value(Keys::Data)))
    , takeNumber(intValue(json.value(Keys::TakeNumber)))
    , id(intValue(json.value(Keys::Id)))
    , subjects(stringList(json.value(Keys::Subjects)))
    , props(stringList(json.value(Keys::Props)))
    , deviceRecord(json.value(Keys::DeviceRecord))
{
    const QJsonValue orig = json.value(Keys::OrigName);
    origName = orig.isString() ? orig.toString() : takeName;

    const QJsonValue marksValue = json.value(Keys::Marks);
    if (marksValue.isArray()) {
        const QJsonArray array = marksValue.toArray();
        for (const QJsonValue &element : array) {
            if (!element.isObject())
                continue;
            const QJsonObject mark = element.toObject();
            QString timecode = stringValue(mark.value(Keys::MarkTimecode));
            // A mark is a point in time: without one there is nothing to keep.
            if (timecode.isEmpty())
                continue;
            marks.append({std::move(timecode), stringValue(mark.value(Keys::MarkName))});
        }
    }

    const QJsonValue metaValue = json.value(Keys::Meta);
    if (metaValue.isArray()) {
        const QJsonArray array = metaValue.toArray();
        for (const QJsonValue &element : array) {
            if (!element.isArray())
                continue;
            const QJsonArray pair = element.toArray();
            if (pair.size() != 2)
                continue;
            meta.append({stringValue(pair.at(0)), stringValue(pair.at(1))});
        }
    }
}

QJsonObject Take::json() const
{
    QJsonArray marksArray;
    for (const auto &[timecode, name] : marks) {
        QJsonObject mark;
        mark.insert(Keys::MarkName, name);
        mark.insert(Keys::MarkTimecode, timecode);
        marksArray.append(mark);
    }
    QJsonArray metaArray;
    for (const auto &[key, value] : meta)
        metaArray.append(QJsonArray{key, value});

    // The writer keeps an object's keys sorted; inserting them in that order saves it from
    // moving entries on every insert (this runs for every take on every save).
    QJsonObject object;
    object.insert(Keys::Data, userData);
    object.insert(Keys::Description, description);
    if (!deviceRecord.isUndefined())
        object.insert(Keys::DeviceRecord, deviceRecord.value());
    object.insert(Keys::End, end.str());
    object.insert(Keys::EndAlt, endAlt.str());
    object.insert(Keys::Id, id);
    object.insert(Keys::Info, info);
    object.insert(Keys::Marks, marksArray);
    object.insert(Keys::Meta, metaArray);
    object.insert(Keys::Notes, notes);
    object.insert(Keys::Props, QJsonArray::fromStringList(props));
    object.insert(Keys::Select, select);
    object.insert(Keys::ShotName, shotName);
    object.insert(Keys::Start, start.str());
    object.insert(Keys::StartAlt, startAlt.str());
    object.insert(Keys::Subjects, QJsonArray::fromStringList(subjects));
    object.insert(Keys::TakeNumber, takeNumber);
    object.insert(Keys::TakeName, takeName);
    return object;
}

QString Take::csv() const
{
    QString line;
    line.reserve(128 + takeName.size() + description.size() + notes.size());
    appendQuoted(line, takeName);
    line += u',';
    appendQuoted(line, description);
    line += u',';
    appendQuoted(line, notes);
    line += u',';
    appendQuoted(line, start.str());
    line += u',';
    appendQuoted(line, end.str());
    line += u',';
    if (!start.isEmpty() && !end.isEmpty())
        line += csvSeconds(durationSeconds(start, end));
    line += u',';
    appendQuoted(line, startAlt.str());
    line += u',';
    appendQuoted(line, endAlt.str());
    line += u',';
    if (!startAlt.isEmpty() && !endAlt.isEmpty())
        line += csvSeconds(durationSeconds(startAlt, endAlt));
    line += u',';
    appendQuoted(line, select);
    line += u',';
    line += QString::number(takeNumber);
    line += u',';
    line += QString::number(id);
    line += u',';
    appendQuoted(line, subjects.join(u','));
    line += u',';
    QString marksText;
    for (const auto &[timecode, name] : marks) {
        if (!name.isEmpty()) {
            marksText += name;
            marksText += u'-';
        }
        marksText += timecode;
        marksText += u'|';
    }
    appendQuoted(line, marksText);
    line += u'\n';
    return line;
}

QVariant Take::data(int column) const
{
    switch (column) {
    case ColumnTake:
        return takeName;
    case ColumnDescription:
        return description;
    case ColumnNotes:
        return notes;
    case ColumnStart:
        return startEndText(start, startAlt);
    case ColumnEnd:
        return startEndText(end, endAlt);
    case ColumnDuration:
        if (start.isEmpty() || end.isEmpty())
            return QString();
        return QStringLiteral("%1 sec").arg(double(durationSeconds(start, end)), 0, 'f', 1);
    case ColumnInfo: {
        QString text;
        if (!marks.isEmpty())
            text += QStringLiteral("Marks: %1  ").arg(marks.size());
        if (!subjects.isEmpty())
            text += QStringLiteral("Subject: %1  ").arg(subjects.size());
        if (!props.isEmpty())
            text += QStringLiteral("Props: %1  ").arg(props.size());
        return text;
    }
    case ColumnMeta:
        return userData;
    case ColumnDevices:
        return DeviceRecord(deviceRecord).summary();
    default:
        // The Select column shows a combo box placed by the take table.
        return QVariant();
    }
}

void Take::setData(int column, const QVariant &value)
{
    switch (column) {
    case ColumnTake:
        takeName = value.toString();
        break;
    case ColumnDescription:
        description = value.toString();
        break;
    case ColumnNotes:
        notes = value.toString();
        break;
    case ColumnSelect:
        select = value.toString();
        break;
    case ColumnMeta:
        userData = value.toString();
        break;
    default:
        break;
    }
}

// The names come from working files, plug-ins and shot sheets: they are escaped, so that a
// name holding markup shows as the text it is and never as a link or an image to load.
QString Take::toolTip() const
{
    const QString lineBreak = QStringLiteral("<BR>\n ");
    QString tip;
    const auto section = [&tip, &lineBreak](const QString &heading, const QStringList &lines) {
        if (lines.isEmpty())
            return;
        if (!tip.isEmpty())
            tip += lineBreak;
        tip += heading;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                tip += lineBreak;
            tip += lines.at(i).toHtmlEscaped();
        }
    };
    section(QStringLiteral("<B>Subjects</B>:<BR>\n "), subjects);
    section(QStringLiteral("<B>Props</B>:<BR>\n "), props);
    QStringList markLines;
    markLines.reserve(marks.size());
    for (const auto &[timecode, name] : marks)
        markLines.append(QStringLiteral("%1 (%2)").arg(timecode, name));
    section(QStringLiteral("<B>Marks:</B><BR>\n "), markLines);
    return tip;
}
