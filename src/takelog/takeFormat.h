#pragma once

#include <QString>

// The take-name format: a format string with the tokens "{name}" (shot name), "{tag}" (shot
// tag), "{take}" and "{id}" (the numbers, unpadded) and "{take%N}", "{id%N}" (the numbers with
// at least N digits), the values that fill them, and the name they generate.
//
// Every setter regenerates the name. A copy has everything but the generated name, which stays
// empty until the copy generates again (the take table searches free names on a copy).
//
// The format, the shot name and the tag may come from someone else's files, so generation is
// bounded: padding is at most kMaxPadding digits (a wider "{take%N}" pads to that), the name
// is at most kMaxNameLength characters, and text joined around a value put in for a token
// never forms a token of its own ("{id%3{id}3}" stays as it reads).
class TakeFormat
{
public:
    static constexpr int kMaxPadding = 9;
    static constexpr qsizetype kMaxNameLength = 4096;

    // The number after `number` when stepping: one more, except that the highest int
    // (2147483647) stays as it is, so that stepping it leaves the name unchanged and ends the
    // search for a free name instead of overflowing.
    static int nextNumber(int number);

    TakeFormat() = default;
    TakeFormat(const TakeFormat &other);
    TakeFormat &operator=(const TakeFormat &other);

    void setFormatting(const QString &formatting);
    void setShotName(const QString &shotName);
    void setShotTag(const QString &shotTag);
    // Clears the take number's validity. An empty text returns false and changes nothing else
    // (no generation). Otherwise the number becomes the text's decimal value (0 when it is not
    // a number), its validity whether it parsed; the name is generated and the validity
    // returned.
    bool setTakeNumber(const QString &text);
    // The same for the id number.
    bool setIdNumber(const QString &text);

    QString getFormatting() const { return m_formatting; }
    QString getShotTag() const { return m_shotTag; }
    QString getTakeName() const { return m_takeName; }
    int getTakeNumber() const { return m_takeNumber; }
    bool hasTakeNumber() const { return m_takeValid; }
    int getIdNumber() const { return m_idNumber; }
    bool hasIdNumber() const { return m_idValid; }

    // What the last generation found in the format.
    bool usesId() const { return m_usesId; }
    bool usesTake() const { return m_usesTake; }
    bool usesName() const { return m_usesName; }
    bool usesTag() const { return m_usesTag; }

    // Steps the valid numbers that the format uses (nextNumber), generates, and returns whether
    // the generated name changed. False for a format without number tokens, without a valid
    // number in them or with the numbers at their highest, which ends the take table's search
    // for a free name.
    bool increment();

private:
    void generate();

    bool m_usesId = false;
    bool m_usesTake = false;
    bool m_usesName = false;
    bool m_usesTag = false;
    QString m_shotName;
    QString m_shotTag;
    int m_idNumber = 1;
    bool m_idValid = true;
    int m_takeNumber = 0;
    bool m_takeValid = false;
    QString m_takeName;
    QString m_formatting;
};
