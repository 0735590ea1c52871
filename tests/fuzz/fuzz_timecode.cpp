// The timecode text parser against the two regular expressions it stands for, with the printed
// form read back and the difference of any two readings finite.
#include "fuzzcheck.h"
#include "timecodevalue.h"

#include <QRegularExpression>
#include <QString>

#include <cmath>
#include <cstring>
#include <cstdint>

namespace {

TCValue expectedParse(const QString &text, TCValue before)
{
    static const QRegularExpression withRate(QStringLiteral(
        "([0-9][0-9]):([0-9][0-9]):([0-9][0-9])([:;])([0-9][0-9])@([0-9]{1,2})"));
    static const QRegularExpression withoutRate(QStringLiteral(
        "([0-9][0-9]):([0-9][0-9]):([0-9][0-9])([:;])([0-9][0-9])"));
    QRegularExpressionMatch match = withRate.match(text);
    const bool hasRate = match.hasMatch();
    if (!hasRate)
        match = withoutRate.match(text);
    if (!match.hasMatch()) {
        before.valid = false;
        return before;
    }
    return TCValue(match.capturedView(1).toInt(), match.capturedView(2).toInt(), match.capturedView(3).toInt(),
                   match.capturedView(5).toInt(), hasRate ? float(match.capturedView(6).toInt()) : -1.0f,
                   match.capturedView(4) == u';');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the rest reads: UTF-8 as a working file holds it, or UTF-16
    // as any QString may.
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    const QString text = (data[0] & 1) ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes), length / 2)
                                       : QString::fromUtf8(bytes, length);

    const TCValue before(-7, 99, 123, -1, 29.97f, true);
    TCValue value = before;
    value = text;
    const TCValue expected = expectedParse(text, before);
    VESK_FUZZ_CHECK(value == expected);

    if (value.valid) {
        // The printed form reads back to the same counters; its rate is unknown.
        TCValue again;
        again = value.str();
        VESK_FUZZ_CHECK(again.valid);
        VESK_FUZZ_CHECK(again.hours == value.hours && again.minutes == value.minutes
                        && again.seconds == value.seconds && again.frames == value.frames
                        && again.dropFrame == value.dropFrame && again.rate == -1.0f);
        VESK_FUZZ_CHECK(std::isfinite(value - again) && std::isfinite(again - before));
    } else {
        VESK_FUZZ_CHECK(value.str().isEmpty());
    }

    // Counters as a device may send them, any int at all: printing and subtracting stay defined.
    if (size >= 17) {
        int counters[4];
        std::memcpy(counters, data + 1, sizeof counters);
        const TCValue odd(counters[0], counters[1], counters[2], counters[3], float(data[0]) - 100.0f, data[0] & 2);
        TCValue read;
        read = odd.str();
        VESK_FUZZ_CHECK(!odd.str().isEmpty());
        VESK_FUZZ_CHECK(std::isfinite(odd - before) && std::isfinite(before - odd));
    }
    return 0;
}
