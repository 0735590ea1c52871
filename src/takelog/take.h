#pragma once

#include "storeddevicerecord.h"
#include "timecodevalue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>

// (first, second) text pairs: marks are (timecode, name), shot-list metadata (key, value).
using StringPairList = QList<std::pair<QString, QString>>;

// One entry of the take log: what was recorded under which name, when (timecode A and B at
// start and stop), with which subjects and props, the shot-list metadata current at the time,
// the operator's texts and select rating, and the marks set during the take.
//
// A plain record, copied freely; the take editor changes its fields in place.
class Take
{
public:
    // Table columns, shared with the take model.
    enum Column {
        ColumnTake = 0,
        ColumnDescription = 1,
        ColumnNotes = 2,
        ColumnStart = 3,
        ColumnEnd = 4,
        ColumnDuration = 5,
        ColumnInfo = 6,
        ColumnSelect = 7,
        ColumnMeta = 8,
        // The devices' verdict, "4/5"; from the device record.
        ColumnDevices = 9,
        ColumnCount = 10
    };

    Take() = default;
    // A take as recording starts: end timecodes invalid, no marks, the original name equal to
    // the take name. Note the order: notes before description.
    Take(QString shotName, QString takeName, QString notes, QString description, TCValue start,
         TCValue startAlt, int takeNumber, int id, QStringList subjects, QStringList props,
         StringPairList meta);
    // Reads a take object of the working file. Accepts any object: a missing key or a value of
    // the wrong type gives the field's empty value, and unknown keys are ignored.
    explicit Take(const QJsonObject &json);

    QJsonObject json() const;
    // One line of the CSV export (RFC 4180 quoting), newline included.
    QString csv() const;
    // Display value of one table column. The duration of a take whose end timecode is earlier
    // than its start counts across midnight (the CSV line does the same).
    QVariant data(int column) const;
    // Stores an edited table cell; columns that are not editable are ignored.
    void setData(int column, const QVariant &value);
    // Rich-text tooltip of the Info column, every name and timecode escaped; empty when there
    // are no subjects, props or marks.
    QString toolTip() const;

    // Every field compared; a field added later takes part by itself.
    bool operator==(const Take &other) const = default;

    QString shotName;
    QString takeName;
    QString notes;
    QString description;
    TCValue start;     // timecode A at record start
    TCValue end;       // timecode A at stop
    TCValue startAlt;  // timecode B at record start
    TCValue endAlt;    // timecode B at stop
    QString info;      // device information; carried through files, not shown in the table
    QString select;    // select rating ("--" is the combo box's empty choice)
    QString userData;  // free user data, the last table column; "data" in the working file
    int takeNumber = 0;
    int id = 0;
    QString origName;  // the name the take was recorded under
    StringPairList marks;  // (timecode, name), in order of creation
    StringPairList meta;   // (key, value)
    QStringList subjects;
    QStringList props;
    // What every device did in the take, as the working file holds it (see devicerecord.h).
    // Kept as read, whatever it holds, so that a record this program cannot read is written
    // back unchanged; undefined for a take without one.
    StoredDeviceRecord deviceRecord;
};
