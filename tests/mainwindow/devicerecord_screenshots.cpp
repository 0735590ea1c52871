// Pictures of the take's device record for the documentation (not a test): the take list with
// its Devices column, the take editor's device timeline and the wrap check's table, as PNGs in
// the folder given. Run it on a display, for example:
//   cmake/run-isolated.sh -- xvfb-run -a -s "-screen 0 1280x800x24" \
//       build/tests/devicerecord_screenshots docs/images
#include "devicerecord.h"
#include "takeeditor.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"
#include "wrapcheckdialog.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPixmap>
#include <QTest>
#include <QTreeView>

#include <cstdio>

namespace {

// Builds one device entry of a stored record. With no events given, it adds a RECORDING event at
// confirmedMs (but never before 2 ms) and an ONLINE "Stopped" event at 31240 ms. A flagged entry
// has no stopConfirmedMs and carries stillRecordingAfterStop.
QJsonObject device(const QString &kind, const QString &name, bool ok, const QString &outcome, int confirmedMs,
                   const QString &clip, QJsonArray events = {}, bool flagged = false)
{
    if (events.isEmpty())
        events = {QJsonObject{{"ms", qMax(confirmedMs, 2)}, {"status", "RECORDING"}, {"info", "Recording " + clip}},
                  QJsonObject{{"ms", 31240}, {"status", "ONLINE"}, {"info", "Stopped"}}};
    // Every kind except capture-xml is marked as confirming, and all entries share the same start
    // and stop send times.
    QJsonObject entry{{"kind", kind},      {"name", name},          {"confirms", kind != "capture-xml"},
                      {"startSentMs", 1},  {"clip", clip},          {"stopSentMs", 31200},
                      {"stopConfirmedMs", flagged ? QJsonValue() : QJsonValue(31240)},
                      {"events", events},  {"ok", ok},              {"outcome", outcome}};
    // A capture-xml entry, or a negative confirmedMs such as the -1 passed for "never confirmed",
    // stores null here instead of a number.
    entry.insert("confirmedMs", kind == "capture-xml" || confirmedMs < 0 ? QJsonValue() : QJsonValue(confirmedMs));
    if (flagged)
        entry.insert("stillRecordingAfterStop", true);
    return entry;
}

// Wraps the devices in a final record. wallEnd keeps the first six characters of start and appends
// "31.200", so "10:03:04" ends at "10:03:31.200".
QJsonObject record(const QString &verdict, const QJsonArray &devices, const QString &start)
{
    return {{"version", 1}, {"final", true}, {"verdict", verdict}, {"wallStart", "2026-12-14T" + start + ".000+01:00"},
            {"wallEnd", "2026-12-14T" + start.left(6) + "31.200+01:00"}, {"durationMs", 31200}, {"devices", devices}};
}

// Five entries that all start as ok and confirmed, except the capture entry, which is only sent.
// Variants 1 to 3 each replace one entry to show a different problem; any other variant keeps all
// five.
QJsonArray fiveDevices(const QString &take, int variant)
{
    QJsonArray devices{device("capture-xml", "Capture", true, "sent, not confirmed", -1, take),
                       device("osc", "OSC", true, "confirmed", 38, take),
                       device("hyperdeck", "Deck", true, "confirmed", 212, take + ".mov"),
                       device("obs", "OBS", true, "confirmed", 164, "/videos/" + take + ".mkv"),
                       device("simulated", "Simulated", true, "confirmed", 301, QString())};
    if (variant == 1) {
        // The entry at index 2 records, drops OFFLINE at 14080 ms and comes back ONLINE, so its
        // outcome is not ok even though it confirmed.
        const QJsonArray events{QJsonObject{{"ms", 212}, {"status", "RECORDING"}, {"info", "Recording " + take}},
                                QJsonObject{{"ms", 14080}, {"status", "OFFLINE"}, {"info", "Lost 10.0.1.20:9993: the deck closed the connection"}},
                                QJsonObject{{"ms", 15610}, {"status", "ONLINE"}, {"info", "Connected to HyperDeck Studio"}}};
        devices.replace(2, device("hyperdeck", "Deck", false,
                                  "confirmed; OFFLINE at 14080 ms: Lost 10.0.1.20:9993: the deck closed the connection", 212,
                                  take + ".mov", events));
    } else if (variant == 2) {
        // The entry at index 3 never confirms: no clip, no confirmedMs, and only an ONLINE event
        // at 4 ms.
        devices.replace(3, device("obs", "OBS", false, "never confirmed", -1, QString(),
                                  {QJsonObject{{"ms", 4}, {"status", "ONLINE"}, {"info", "StartRecord accepted, waiting for OBS"}}}));
    } else if (variant == 3) {
        // The entry at index 2 stays ok but is flagged as still recording after the stop.
        devices.replace(2, device("hyperdeck", "Deck", true, "confirmed", 212, take + ".mov", {}, true));
    }
    return devices;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The output folder is the only argument; without it the program exits with 2 before drawing
    // anything.
    if (app.arguments().size() < 2) {
        std::fprintf(stderr, "usage: devicerecord_screenshots <folder>\n");
        return 2;
    }
    const QDir folder(app.arguments().at(1));

    TakeTable table;
    TakeTreeModel *model = table.takeModel();
    // One verdict per take index, matched to the variant each take gets below: index 1 and 2 are
    // partial, index 5 failed.
    const QStringList verdicts{"complete", "partial", "partial", "complete", "complete", "failed"};
    for (int i = 0; i < 6; ++i) {
        // Pads the number to three digits, so i = 0 gives "Walk_001".
        const QString name = QStringLiteral("Walk_%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        Take take(QStringLiteral("Walk"), name, i == 1 ? QStringLiteral("deck dropped out") : QString(),
                  QStringLiteral("walk cycle"), TCValue(10, 2 + i, 4, 0, 25.0f, false), TCValue(), i + 1, i + 1,
                  {QStringLiteral("Anna")}, {}, {});
        take.end = TCValue(10, 2 + i, 35, 5, 25.0f, false);
        // Takes 1 to 3 get variants 1 to 3; takes 0, 4 and 5 get the plain set.
        QJsonArray devices = fiveDevices(name, i == 1 ? 1 : i == 2 ? 2 : i == 3 ? 3 : 0);
        // The sixth take turns every device entry to not ok with no confirmedMs. The first entry
        // reads "start never sent" and the rest "never confirmed".
        if (i == 5) {
            for (qsizetype d = 0; d < devices.size(); ++d) {
                QJsonObject entry = devices.at(d).toObject();
                entry.insert("ok", false);
                entry.insert("outcome", d == 0 ? "start never sent" : "never confirmed");
                entry.insert("confirmedMs", QJsonValue());
                devices.replace(d, entry);
            }
        }
        take.deviceRecord = DeviceRecord::storedForm(
            record(verdicts.at(i), devices, QStringLiteral("10:%1:04").arg(2 + i, 2, 10, QLatin1Char('0'))));
        model->addTake(take);
    }
    table.resize(1100, 520);
    table.show();
    table.setColumnWidths();
    // The wait lets the event loop lay out and paint the widget before grab() copies it.
    QTest::qWait(300);
    table.grab().save(folder.filePath(QStringLiteral("take-list-devices.png")));

    // Index 1 is the take with the note and the device that went offline. The editor is handed
    // this pointer into the model.
    Take *partial = model->take(1);
    TakeEditor editor(partial, {QStringLiteral("Good")});
    editor.resize(760, 900);
    editor.show();
    QTest::qWait(300);
    editor.grab().save(folder.filePath(QStringLiteral("take-editor-devices.png")));

    WrapCheckDialog dialog;
    QJsonArray takes;
    // Three checked takes. Only the third reports its clip on the Deck device as missing, and one
    // clip on the deck belongs to no take.
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("Walk_%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        takes.append(QJsonObject{{"row", i},
                                 {"take", name},
                                 {"devices", QJsonArray{QJsonObject{{"name", "Deck"}, {"result", i == 2 ? "missing: " + name + ".mov" : "found"}},
                                                        QJsonObject{{"name", "OBS"}, {"result", "found"}},
                                                        QJsonObject{{"name", "Simulated"}, {"result", "found"}}}}});
    }
    dialog.setResult(QJsonObject{{"takes", takes},
                                 {"extra", QJsonArray{QJsonObject{{"device", "Deck"}, {"clips", QJsonArray{"Test_clip_04.mov"}}}}}});
    dialog.show();
    QTest::qWait(300);
    dialog.grab().save(folder.filePath(QStringLiteral("wrap-check.png")));
    // The program returns without entering the event loop; the three PNGs are already saved.
    return 0;
}
