#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>

#include "storeddevicerecord.h"

// Reading a working file's bytes into a JSON document, with the same result as
// QJsonDocument::fromJson, only faster for files whose takes carry device records.
//
// A take's device record is stored as one JSON text inside a string, so it is full of escaped
// quotes, and Qt's parser reads an escaped string one character at a time: for a day of takes
// with records that is most of the load. Here the records' strings are cut out of the bytes
// first (a scan that only follows where strings start and end), the rest is parsed by Qt, and
// the records are unescaped in bulk and put back into their takes (or handed to the takes built
// from the document, see Split). Anything out of the ordinary (a record key elsewhere than on a
// take, a key written with escapes, an escape this reader leaves to Qt, bytes that are not
// UTF-8, a file that does not parse) sends the whole file through Qt's parser instead, so the
// result and any error are always Qt's own.
namespace WorkingFileJson {

// A file read with its takes' records beside the document: each take object whose record was
// cut out holds its number instead (as text), and `records` the values. Building the takes from
// this (TakeTreeModel::takesFromJson) hands each take its record without the document's take
// objects being copied once more to put the records back.
struct Split
{
    QJsonDocument document;
    // Empty when the document holds its records itself (nothing was cut out).
    QList<StoredDeviceRecord> records;

    // A take's record as the file held it, from what the document holds for it.
    StoredDeviceRecord record(const StoredDeviceRecord &held) const;
};

// The file with its records beside the document where they were cut out; the document as
// parse() gives it otherwise.
Split parseSplit(const QByteArray &bytes, QJsonParseError *error = nullptr);

// `recordsCutOut`, when given, tells whether the records were read here (false: the whole file
// went through Qt's parser).
QJsonDocument parse(const QByteArray &bytes, QJsonParseError *error = nullptr, bool *recordsCutOut = nullptr);

} // namespace WorkingFileJson
