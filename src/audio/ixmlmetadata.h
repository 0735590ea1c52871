#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// The iXML document of an audio take: what production sound software reads to know the take
// without the take log (project, scene, take, tape, notes, circled, speed and time stamp, the
// names of the tracks).
//
// Written into the file's reserved "iXML" chunk when recording starts, and again when it stops
// with the notes and the select as they are then. A plain value; pure functions, any thread.
struct IxmlMetadata
{
    // The chunk's reserved body size. The document is cut to fit: the note first.
    static constexpr qsizetype ReservedBytes = 32 * 1024;

    QString project;
    QString scene;   // the shot
    QString take;    // the take's number (its name where it has none)
    QString tape;    // the shoot, else the date
    QString note;
    bool circled = false;

    // Speed: the timecode rate as a fraction ("25/1", "30000/1001"); empty when the take had no
    // timecode (then neither rate nor time stamp is written).
    QString timecodeRate;
    bool dropFrame = false;
    int sampleRate = 0;
    int bitDepth = 0;
    // Samples since midnight of the first sample: the same number as bext's TimeReference.
    std::uint64_t samplesSinceMidnight = 0;

    // One name per channel, in channel order ("LTC A", "LTC B" where they carry timecode).
    QStringList trackNames;

    // The XML document, UTF-8, at most `maxBytes` long: texts escaped, characters XML cannot
    // hold (control characters, lone surrogates) left out, the note and then the other texts
    // cut where the whole would not fit.
    QByteArray document(qsizetype maxBytes = ReservedBytes) const;

    // "24000/1001" for 23.976, "30000/1001" for 29.97 (and 30 counted drop frame), "60000/1001"
    // for 59.94 (and 60 drop frame), "<n>/1" for whole rates; empty for no rate.
    static QString rateFraction(double rate, bool dropFrame);
    // Track names for `channels` channels: "Channel 1" ..., with "LTC A" and "LTC B" on the
    // channels (0-based, -1 for none) that carry them.
    static QStringList trackNamesFor(int channels, int ltcChannelA, int ltcChannelB);
};
