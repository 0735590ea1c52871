// The take-name format with any format, shot name, tag and number texts (one per line of the
// input): generation and stepping finish, stay within their bounds and agree with themselves.
#include "fuzzcheck.h"
#include "takeFormat.h"

#include <QString>
#include <QStringList>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList fields = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size))
                                   .split(u'\n');
    const auto field = [&fields](int i) { return fields.value(i); };

    TakeFormat format;
    format.setShotName(field(1));
    format.setShotTag(field(2));
    format.setTakeNumber(field(3));
    format.setIdNumber(field(4));
    format.setFormatting(field(0));
    const QString name = format.getTakeName();
    VESK_FUZZ_CHECK(name.size() <= TakeFormat::kMaxNameLength);

    // A copy generates the same name from the same values.
    TakeFormat copy = format;
    VESK_FUZZ_CHECK(copy.getTakeName().isEmpty());
    copy.setFormatting(field(0));
    VESK_FUZZ_CHECK(copy.getTakeName() == name);

    // Stepping moves each used, valid number by one (or leaves the highest where it is) and
    // reports whether the name changed.
    for (int step = 0; step < 3; ++step) {
        const QString before = format.getTakeName();
        const int take = format.getTakeNumber();
        const int id = format.getIdNumber();
        const bool changed = format.increment();
        VESK_FUZZ_CHECK(changed == (format.getTakeName() != before));
        VESK_FUZZ_CHECK(format.getTakeNumber()
                        == (format.hasTakeNumber() && format.usesTake() ? TakeFormat::nextNumber(take) : take));
        VESK_FUZZ_CHECK(format.getIdNumber()
                        == (format.hasIdNumber() && format.usesId() ? TakeFormat::nextNumber(id) : id));
        VESK_FUZZ_CHECK(format.getTakeName().size() <= TakeFormat::kMaxNameLength);
    }
    return 0;
}
