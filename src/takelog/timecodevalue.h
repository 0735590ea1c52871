#pragma once

#include <QMetaType>
#include <QString>

// One timecode reading: hours, minutes, seconds and frames, with the frame rate and the
// drop-frame flag of the source that produced it, and whether it holds a reading at all.
//
// A plain value type, copied freely and passed by value through queued signals (also from the
// audio thread to the main thread); it has no shared state, so copies on different threads
// never interfere. No range is enforced on any counter.
struct TCValue
{
    TCValue() = default;
    // Stores the six values; the result is valid.
    TCValue(int hours, int minutes, int seconds, int frames, float rate, bool dropFrame);

    bool isEmpty() const { return !valid; }
    // Back to the default state: counters 0, rate 0, both flags false.
    void clear();

    // "hh:mm:ss:ff" (';' before the frames for drop-frame), each number at least two digits,
    // longer numbers in full; the rate is never printed. Empty when the value is not valid.
    QString str() const;

    // Parses the first "hh:mm:ss:ff@r" (or "hh:mm:ss;ff@rr") found anywhere in the text,
    // else the first "hh:mm:ss:ff", whose rate then becomes -1. When the text holds neither,
    // the value becomes invalid and keeps its other fields.
    TCValue &operator=(const QString &text);

    // Field by field, the rate included.
    bool operator==(const TCValue &other) const = default;

    // Registers the type under the name "TCValue" so that queued signals can carry it.
    // Safe to call more than once.
    static void registerMetaType();

    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    // Frames per second of the source; -1 for a value parsed from text without a rate,
    // 0 for a default-constructed or cleared value.
    float rate = 0.0f;
    bool dropFrame = false;
    bool valid = false;
};

// a - b in seconds. Frames count as frames / rate of their own value; a value without a
// positive rate (read back from text, or cleared) borrows the other operand's positive rate,
// and when neither has one only whole seconds are counted, so the result is always finite.
// Drop-frame counting and validity are not considered: callers test isEmpty() first.
float operator-(const TCValue &a, const TCValue &b);
// The same difference in double precision, for callers that compute further with it.
double secondsBetween(const TCValue &a, const TCValue &b);

Q_DECLARE_METATYPE(TCValue)
