// The shot list's working-file reader under every import mode, on the widget itself (offscreen):
// Append and Merge keep the rows that were there, Merge adds no shot whose name is present, and
// what was read saves, loads and saves again to the same JSON.
#include "fuzzcheck.h"
#include "shotlist.h"
#include "shotlisttable.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

namespace {

QApplication *application = nullptr;

QByteArray saved(const ShotList &list)
{
    QJsonObject json;
    list.writeJSON(json);
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

QJsonArray rows(const ShotList &list)
{
    QJsonObject json;
    list.writeJSON(json);
    return json.value(QStringLiteral("shots")).toArray();
}

void prepare(ShotList &list)
{
    list.clear();
    list.addShot({QStringLiteral("S1"), QStringLiteral("first"), QStringLiteral("Stage A")});
    list.addShot({QStringLiteral("s2"), QString()});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Offscreen, with settings in the private home the fuzz script gives it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application = new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ShotList list;
    static ShotList reloaded;
    static bool fieldsSet = false;
    if (!fieldsSet) {
        list.setFields(QStringLiteral("Location"));
        reloaded.setFields(QStringLiteral("Location"));
        fieldsSet = true;
    }

    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QJsonObject json = document.isArray() ? QJsonObject{{QStringLiteral("shots"), document.array()}}
                                                : document.object();
    const QJsonValue shotsValue = json.value(QStringLiteral("shots"));

    prepare(list);
    const QJsonArray existing = rows(list);

    for (const ImportMode mode : {ImportMode::Skip, ImportMode::Replace, ImportMode::Append, ImportMode::Merge}) {
        prepare(list);
        list.readJSON(json, mode);
        const QJsonArray after = rows(list);
        if (mode == ImportMode::Skip || !shotsValue.isArray()) {
            VESK_FUZZ_CHECK(after == existing);
        } else if (mode != ImportMode::Replace) {
            VESK_FUZZ_CHECK(after.size() >= existing.size());
            for (qsizetype row = 0; row < existing.size(); ++row)
                VESK_FUZZ_CHECK(after.at(row) == existing.at(row));
        }
        if (mode == ImportMode::Merge) {
            // A merged row never repeats a name that was there before it.
            QStringList names;
            for (qsizetype row = 0; row < after.size(); ++row) {
                const QString name = after.at(row).toArray().at(0).toString();
                if (row >= existing.size() && !name.isEmpty())
                    VESK_FUZZ_CHECK(!names.contains(name, Qt::CaseInsensitive));
                names.append(name);
            }
        }

        const QByteArray first = saved(list);
        QJsonObject firstJson = QJsonDocument::fromJson(first).object();
        reloaded.readJSON(firstJson, ImportMode::Replace);
        VESK_FUZZ_CHECK(saved(reloaded) == first);
    }
    return 0;
}
