// The take log's working-file reader under every import mode: Append and Merge keep the takes
// that were there, Replace and Skip do what they say, and what was read saves, loads and saves
// again to the same JSON.
#include "fuzzcheck.h"
#include "taketreemodel.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstdint>

namespace {

QList<Take> existingTakes()
{
    Take first(QStringLiteral("shot1"), QStringLiteral("shot1_001"), QStringLiteral("n"), QStringLiteral("d"),
               TCValue(1, 0, 0, 0, 25.0f, false), TCValue(), 1, 1, {QStringLiteral("Bob")}, {}, {});
    first.end = TCValue(1, 0, 4, 12, 25.0f, false);
    first.marks = {{QStringLiteral("01:00:01:00"), QStringLiteral("in")}};
    Take second(QStringLiteral("shot1"), QStringLiteral("SHOT1_002"), {}, {}, TCValue(), TCValue(), 2, 1, {}, {},
                {{QStringLiteral("tag"), QStringLiteral("A")}});
    return {first, second};
}

QByteArray saved(const TakeTreeModel &model)
{
    QJsonObject json;
    model.writeJSON(json);
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    // An array on its own stands for the "takes" of a working file, so that the fuzzer reaches
    // the takes without first finding the key.
    const QJsonObject json = document.isArray() ? QJsonObject{{QStringLiteral("takes"), document.array()}}
                                                : document.object();
    const QJsonValue takesValue = json.value(QStringLiteral("takes"));
    const QList<Take> existing = existingTakes();

    qsizetype objects = 0;
    if (takesValue.isArray()) {
        for (const QJsonValue &element : takesValue.toArray())
            objects += element.isObject() ? 1 : 0;
    }

    for (const ImportMode mode : {ImportMode::Skip, ImportMode::Replace, ImportMode::Append, ImportMode::Merge}) {
        TakeTreeModel model;
        for (const Take &take : existing)
            model.addTake(take);
        model.readJSON(json, mode);
        const QList<Take> &takes = model.takes();

        switch (mode) {
        case ImportMode::Skip:
            VESK_FUZZ_CHECK(takes == existing);
            break;
        case ImportMode::Replace:
            VESK_FUZZ_CHECK(takesValue.isArray() ? takes.size() == objects : takes == existing);
            break;
        case ImportMode::Append:
        case ImportMode::Merge: {
            VESK_FUZZ_CHECK(takes.mid(0, existing.size()) == existing);
            if (mode == ImportMode::Append) {
                VESK_FUZZ_CHECK(takes.size() == existing.size() + objects);
                break;
            }
            // Merged names are new, compared without case, also among the merged ones.
            QSet<QString> names;
            for (qsizetype i = 0; i < takes.size(); ++i) {
                const QString key = takes.at(i).takeName.toCaseFolded();
                VESK_FUZZ_CHECK(i < existing.size() || !names.contains(key));
                names.insert(key);
            }
            break;
        }
        }

        // Save, load into an empty log, save again: the same file.
        const QByteArray first = saved(model);
        TakeTreeModel reloaded;
        QJsonObject firstJson = QJsonDocument::fromJson(first).object();
        reloaded.readJSON(firstJson, ImportMode::Replace);
        VESK_FUZZ_CHECK(saved(reloaded) == first);

        QBuffer csv;
        csv.open(QIODevice::WriteOnly);
        VESK_FUZZ_CHECK(model.writeCSV(csv));
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int column = 0; column < model.columnCount(); ++column) {
                const QModelIndex index = model.index(row, column);
                model.data(index, Qt::DisplayRole);
                model.data(index, Qt::ToolTipRole);
            }
        }
    }
    return 0;
}
