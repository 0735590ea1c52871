#include "timecodevalue.h"

namespace {

// "hh:mm:ss:ff" is eleven characters long.
constexpr qsizetype TimecodeLength = 11;

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

int twoDigits(const QChar *p)
{
    return (p[0].unicode() - u'0') * 10 + (p[1].unicode() - u'0');
}

// Whether "dd:dd:dd[:;]dd" starts at p (at least TimecodeLength characters must remain).
bool timecodeAt(const QChar *p)
{
    return isAsciiDigit(p[0]) && isAsciiDigit(p[1]) && p[2] == u':'
        && isAsciiDigit(p[3]) && isAsciiDigit(p[4]) && p[5] == u':'
        && isAsciiDigit(p[6]) && isAsciiDigit(p[7]) && (p[8] == u':' || p[8] == u';')
        && isAsciiDigit(p[9]) && isAsciiDigit(p[10]);
}

void appendPadded(QString &out, int value)
{
    if (value >= 0 && value < 10)
        out += u'0';
    out += QString::number(value);
}

} // namespace

TCValue::TCValue(int hours, int minutes, int seconds, int frames, float rate, bool dropFrame)
    : hours(hours)
    , minutes(minutes)
    , seconds(seconds)
    , frames(frames)
    , rate(rate)
    , dropFrame(dropFrame)
    , valid(true)
{
}

void TCValue::clear()
{
    *this = TCValue();
}

QString TCValue::str() const
{
    if (!valid)
        return QString();
    const QChar separator = dropFrame ? u';' : u':';
    // Every take prints four of these on each save of the working file: avoid the general
    // formatter for the usual two-digit counters.
    if (hours >= 0 && hours < 100 && minutes >= 0 && minutes < 100 && seconds >= 0
        && seconds < 100 && frames >= 0 && frames < 100) {
        QString out(TimecodeLength, Qt::Uninitialized);
        QChar *p = out.data();
        const auto put = [&p](int value) {
            *p++ = QChar(u'0' + value / 10);
            *p++ = QChar(u'0' + value % 10);
        };
        put(hours);
        *p++ = u':';
        put(minutes);
        *p++ = u':';
        put(seconds);
        *p++ = separator;
        put(frames);
        return out;
    }
    QString out;
    appendPadded(out, hours);
    out += u':';
    appendPadded(out, minutes);
    out += u':';
    appendPadded(out, seconds);
    out += separator;
    appendPadded(out, frames);
    return out;
}

// Equivalent to searching first for "([0-9][0-9]):([0-9][0-9]):([0-9][0-9])([:;])([0-9][0-9])@([0-9]{1,2})"
// and then for the same without "@rate", but in one pass: a working file with thousands of
// takes parses four of these per take when it loads.
TCValue &TCValue::operator=(const QString &text)
{
    const QChar *data = text.constData();
    const qsizetype size = text.size();
    qsizetype firstPlain = -1;
    qsizetype withRate = -1;
    for (qsizetype i = 0; i + TimecodeLength <= size; ++i) {
        if (!timecodeAt(data + i))
            continue;
        if (firstPlain < 0)
            firstPlain = i;
        if (i + TimecodeLength + 1 < size && data[i + TimecodeLength] == u'@'
            && isAsciiDigit(data[i + TimecodeLength + 1])) {
            withRate = i;
            break;
        }
    }

    const qsizetype at = withRate >= 0 ? withRate : firstPlain;
    if (at < 0) {
        valid = false;
        return *this;
    }
    const QChar *p = data + at;
    hours = twoDigits(p);
    minutes = twoDigits(p + 3);
    seconds = twoDigits(p + 6);
    dropFrame = p[8] == u';';
    frames = twoDigits(p + 9);
    if (withRate >= 0) {
        const QChar *r = p + TimecodeLength + 1;
        int parsedRate = r[0].unicode() - u'0';
        // At most two rate digits: "@300" reads as 30.
        if (at + TimecodeLength + 2 < size && isAsciiDigit(r[1]))
            parsedRate = parsedRate * 10 + (r[1].unicode() - u'0');
        rate = float(parsedRate);
    } else {
        rate = -1.0f;
    }
    valid = true;
    return *this;
}

void TCValue::registerMetaType()
{
    qRegisterMetaType<TCValue>("TCValue");
}

namespace {

// Whole seconds of a value. Summed in 64 bits so that absurd counters cannot overflow.
double wholeSeconds(const TCValue &v)
{
    return double(qint64(v.hours) * 3600 + qint64(v.minutes) * 60 + qint64(v.seconds));
}

} // namespace

double secondsBetween(const TCValue &a, const TCValue &b)
{
    // A value read back from text has rate -1 and a cleared one rate 0; dividing by either
    // would turn the frames negative or the result infinite. Such a value counts its frames at
    // the other operand's rate; when neither knows its rate the frames cannot be converted and
    // only whole seconds count.
    const bool aKnown = a.rate > 0.0f;
    const bool bKnown = b.rate > 0.0f;
    const double aRate = aKnown ? a.rate : (bKnown ? b.rate : 0.0);
    const double bRate = bKnown ? b.rate : (aKnown ? a.rate : 0.0);
    const double aSeconds = wholeSeconds(a) + (aRate > 0.0 ? a.frames / aRate : 0.0);
    const double bSeconds = wholeSeconds(b) + (bRate > 0.0 ? b.frames / bRate : 0.0);
    return aSeconds - bSeconds;
}

// Computed in double and rounded once: late in the day single precision has only about a
// hundredth of a second left for the frames.
float operator-(const TCValue &a, const TCValue &b)
{
    return float(secondsBetween(a, b));
}
