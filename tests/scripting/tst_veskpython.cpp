/*
 * Exercises VeskPython, the object scripts talk to, together with the Plugins registry that
 * creates native devices. Each test builds its own VeskPython on the stack and attaches what it
 * needs by assigning the public pointers takeModel and plugins, or by calling the set...Value
 * methods. Take data comes from a nine-column QStandardItemModel built by takeModel(). Native
 * devices come from FakeDevice through makeFake, and their callbacks, called on other threads, are
 * checked as Plugins signals. The last tests cover values written on one thread while another
 * reads them, and the slate window, whose calls from other threads are queued to the main thread.
 */
#include "loadPlugins.h"
#include "python_cmd.h"
#include "slate.h"
#include "slatewindow.h"

#include <QMetaMethod>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// A native device that records what it was asked.
class FakeDevice : public PluginDevice
{
public:
    // Counts teardown() calls over every FakeDevice ever made; it is static, so
    // nativeDeviceOperations resets it before counting.
    static inline int tornDown = 0;
    // Raised by the destructor, so a test can tell a delete apart from a teardown: deleteDevice
    // raises both counters, while clear raises only this one.
    static inline int destroyed = 0;
    ~FakeDevice() override { ++destroyed; }
    // Copies the text into lastSettings so the test can compare it after the call returns; the
    // method always reports success.
    bool configure(const char *settings) override { lastSettings = settings; return true; }
    void teardown() override { ++tornDown; }
    void command(const char *, const char *) override {}
    void setEnabled(bool on) override { enabled = on; }
    bool isEnabled() override { return enabled; }
    const char *info() override { return "fake info"; }
    const char *status() override { return "ONLINE"; }
    // Keeps the reply in the answer member so the returned pointer stays valid until the next
    // call, and returns nullptr for "silent" so the test can check that a null reply reaches the
    // script as an empty QString.
    const char *deviceCommand(const char *command) override
    {
        answer = std::string("answer to ") + command;
        return std::string(command) == "silent" ? nullptr : answer.c_str();
    }

    std::string lastSettings;
    // Buffer behind the pointer that deviceCommand returns; each call overwrites it.
    std::string answer;
    // Starts off; setEnabled stores the flag exactly as the registry passes it, so
    // nativeDeviceOperations sees how VeskPython maps 7 and 0 to a bool.
    bool enabled = false;
};

// Factory given to Plugins::addPlugin; each call makes a new device, and the registry later
// deletes it, as the destroyed counter in nativeDeviceOperations shows.
PluginDevice *makeFake() { return new FakeDevice; }

// Builds a model with nine columns whatever the row lengths, and the caller owns it (the tests
// hold it in a unique_ptr).
QStandardItemModel *takeModel(const QList<QStringList> &rows)
{
    auto *model = new QStandardItemModel(0, 9);
    for (const QStringList &cells : rows) {
        QList<QStandardItem *> items;
        for (const QString &cell : cells)
            items << new QStandardItem(cell);
        // Pads short rows with empty items so every row has an item in column 8, which is where
        // setUserData writes; userDataGoesToEveryTakeOfThatName reads item(1, 8)->text(), which
        // would dereference null without this.
        while (items.size() < 9)
            items << new QStandardItem();
        model->appendRow(items);
    }
    return model;
}

// Sets only the id and name and leaves the other fields at their defaults, so the comparisons
// below rely on Device equality over those defaults.
Device device(int id, const QString &name)
{
    Device d;
    d.deviceId = id;
    d.name = name;
    return d;
}

} // namespace

class VeskPythonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalsInDeclarationOrder();
    void takeDataRows_data();
    void takeDataRows();
    void userDataGoesToEveryTakeOfThatName();
    void collectedDevicesAndEmissions();
    void emptyRegistryAnswers();
    void nativeDeviceOperations();
    void nativeCallbacksBecomeSignals();
    void timecodeWidgetsFollowAndSurviveTheirParents();
    void metaValuesAreCopies();
    void valuesReadOnAnotherThreadWhileWritten_data();
    void valuesReadOnAnotherThreadWhileWritten();
    void slateOnAMissingScreenFallsBackWithOneConsoleLine();
    void slateCallsFromAnotherThreadReturnAtOnce();
    void slateReadoutFollowsTheApiAndClosingTellsTheWindow();
};

// Pins the exact signatures and the declaration order of VeskPython's own signals and slots.
// Adding, removing, renaming or reordering any of them in the class fails this comparison, so this
// list must change together with the header.
void VeskPythonTest::signalsInDeclarationOrder()
{
    const QStringList expected = {
        "doWrite(QString)", "doDeviceTypes(QStringList)", "doSetDevices(QList<Device>)",
        "doUpdateDevice(Device)", "doSetSubjects(QStringList)", "doClearShotList()",
        "doAddShot(QStringList)", "changeAudioSettings(int,int)",
        "doStartAudioRecording(QString,QString)", "doStopAudioRecording()",
        "doChangeDataDirectory(QString)", "doLoadFile(QString)", "doSave()", "doSaveFile(QString)",
        "doShowLightbulb(bool)", "doLightbulbOn(bool)", "doWriteLog(QString)",
        // The take's device record and the wrap check (setTakeDeviceRecord, wrapCheck,
        // setWrapCheckResult), declared beside the log they write to.
        "doSetTakeDeviceRecord(QString,int,QString,bool)", "doWrapCheck()", "doWrapCheckResult(QString)",
        "devicesChanged()",
        "doRecord()", "doPlay()", "doStop()", "doCreateMark(QString)", "doPrev()", "doNext()",
        "doPrevShot()", "doNextShot()", "doGotoShot(int)", "doSetShot(QString)",
        "doSetTakeNumber(int)", "doSetTag(QString)", "doSlateClosed()",
        // Added after the original ones: the forms that the package shows (showForm), and the
        // health of the two timecode sources.
        "formFinished(QString,bool,QString)",
        "timecodeHealthChanged(QString,QString)",
        // And the deliverables the window writes (wrapShoot, exportTakes).
        "doWrapShoot(QString)", "doExportTakes(QString,QString,bool)",
        // And the progress dialogs of work the package runs on its own threads.
        "progressCancelled(QString)", "doExportTakeList(QString,QString,QStringList)",
    };
    const QMetaObject &meta = VeskPython::staticMetaObject;
    QStringList signalList;
    QStringList slotList;
    // Starting at methodOffset skips the methods inherited from QObject, such as destroyed();
    // methods that are neither signals nor slots are dropped by the checks below.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Signal)
            signalList << QString::fromLatin1(method.methodSignature());
        else if (method.methodType() == QMetaMethod::Slot)
            slotList << QString::fromLatin1(method.methodSignature());
    }
    QCOMPARE(signalList, expected);
    // Exactly three slots; anything else the scripts call must be an ordinary method.
    QCOMPARE(slotList, QStringList({"setCurrentTakes(QStringList)", "setTimecode(QString)", "setRecording(bool)"}));
}

void VeskPythonTest::takeDataRows_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("filled");
    // rowCount -1 stands for no model at all; the other rows try a negative row, a row equal to
    // the row count (one past the end), and the first and last valid rows.
    QTest::newRow("no model") << -1 << 0 << false;
    QTest::newRow("negative row") << 1 << -1 << false;
    QTest::newRow("row count") << 1 << 1 << false;
    QTest::newRow("first of one") << 1 << 0 << true;
    QTest::newRow("last of three") << 3 << 2 << true;
}

void VeskPythonTest::takeDataRows()
{
    QFETCH(int, rowCount);
    QFETCH(int, row);
    QFETCH(bool, filled);

    VeskPython api;
    QList<QStringList> rows;
    for (int r = 0; r < rowCount; ++r)
        rows << QStringList{QStringLiteral("T%1").arg(r), "desc", "note", "01:00:00:00", "01:00:10:00", "00:00:10:00", "i", "Good", "user"};
    // With rowCount -1 the pointer stays empty, so api.takeModel is nullptr, and getTakeData must
    // cope with the missing model.
    std::unique_ptr<QStandardItemModel> model(rowCount >= 0 ? takeModel(rows) : nullptr);
    api.takeModel = model.get();

    // For a row outside the model, or with no model, the result is an empty map.
    const QMap<QString, QString> data = api.getTakeData(row);
    if (!filled) {
        QVERIFY(data.isEmpty());
        return;
    }
    // The keys come back in alphabetical order because QMap sorts them. The checks below tie
    // column 0 to "take", column 3 to "start", column 7 to "select" and column 8 to "data".
    QCOMPARE(data.keys(), QStringList({"data", "description", "duration", "end", "info", "note", "select", "start", "take"}));
    QCOMPARE(data.value("take"), QStringLiteral("T%1").arg(row));
    QCOMPARE(data.value("start"), QStringLiteral("01:00:00:00"));
    QCOMPARE(data.value("select"), QStringLiteral("Good"));
    QCOMPARE(data.value("data"), QStringLiteral("user"));
    // getTakeCount is the model's row count; it is only checked on the filled rows.
    QCOMPARE(api.getTakeCount(), rowCount);
}

// setUserData compares the name with column 0 of every row and writes column 8 of each match. Here
// rows 0 and 2 are "A", so both get the text, row 1 stays empty, and one dataChanged is emitted
// per row written.
void VeskPythonTest::userDataGoesToEveryTakeOfThatName()
{
    VeskPython api;
    std::unique_ptr<QStandardItemModel> model(takeModel({{"A"}, {"B"}, {"A"}}));
    api.takeModel = model.get();
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

    api.setUserData(QStringLiteral("A"), QStringLiteral("{\"x\":1}"));
    QCOMPARE(model->item(0, 8)->text(), QStringLiteral("{\"x\":1}"));
    QCOMPARE(model->item(1, 8)->text(), QString());
    QCOMPARE(model->item(2, 8)->text(), QStringLiteral("{\"x\":1}"));
    QCOMPARE(changed.count(), 2);

    // A name that matches no row writes nothing, so no dataChanged is emitted.
    api.setUserData(QStringLiteral("nobody"), QStringLiteral("z"));
    QCOMPARE(changed.count(), 2);
}

// Each addDevice appends to the collected list and emits doSetDevices with the whole list so far.
// For example, the second add sends [1 "one", 2 "two"].
void VeskPythonTest::collectedDevicesAndEmissions()
{
    VeskPython api;
    QSignalSpy set(&api, &VeskPython::doSetDevices);

    api.addDevice(device(1, "one"));
    api.addDevice(device(2, "two"));
    QCOMPARE(set.count(), 2);
    QCOMPARE(set.at(0).at(0).value<QList<Device>>(), QList<Device>({device(1, "one")}));
    QCOMPARE(set.at(1).at(0).value<QList<Device>>(), QList<Device>({device(1, "one"), device(2, "two")}));

    // clearDevices empties the list without emitting; the next add starts a new list holding only
    // device 3.
    api.clearDevices();
    QCOMPARE(set.count(), 2);
    api.addDevice(device(3, "three"));
    QCOMPARE(set.last().at(0).value<QList<Device>>(), QList<Device>({device(3, "three")}));

    // setDevices hands over exactly the given list and leaves the collected one alone.
    api.setDevices({});
    QCOMPARE(set.last().at(0).value<QList<Device>>(), QList<Device>());
    // The collected list still holds device 3 after setDevices({}), because setDevices only emits
    // the list it is given.
    QCOMPARE(api.devices.size(), 1);

    QSignalSpy updated(&api, &VeskPython::doUpdateDevice);
    // updateDevice forwards the single device through doUpdateDevice and does not touch the
    // collected list.
    api.updateDevice(device(3, "renamed"));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.at(0).at(0).value<Device>(), device(3, "renamed"));
}

void VeskPythonTest::emptyRegistryAnswers()
{
    // Runs once with plugins left null and once with an empty registry. Both must give the neutral
    // answers: -1, an empty list, false, 0 and an empty string.
    for (bool withRegistry : {false, true}) {
        VeskPython api;
        Plugins registry;
        if (withRegistry)
            api.plugins = &registry;
        QSignalSpy changed(&api, &VeskPython::devicesChanged);
        QCOMPARE(api.createDevice(QStringLiteral("anything")), -1);
        // devicesChanged is emitted even though createDevice failed.
        QCOMPARE(changed.count(), 1);
        QVERIFY(api.getPluginDevices().isEmpty());
        QVERIFY(!api.deleteDevice(0));
        QCOMPARE(api.getDeviceEnabled(0), 0);
        QVERIFY(!api.configureDevice(0, QStringLiteral("{}")));
        QCOMPARE(api.deviceCommand(0, QStringLiteral("x")), QString());
        api.setDeviceEnabled(0, 1); // nothing to enable; must not crash
    }
}

void VeskPythonTest::nativeDeviceOperations()
{
    VeskPython api;
    Plugins registry;
    registry.addPlugin({nullptr, &makeFake, "fake"});
    api.plugins = &registry;
    // The counters are static and carry over from earlier FakeDevices, so they are zeroed before
    // this test counts.
    FakeDevice::tornDown = 0;
    FakeDevice::destroyed = 0;

    QCOMPARE(api.getPluginDevices(), QStringList({"fake"}));
    // Plugin names are compared exactly, so "Fake" finds nothing.
    QCOMPARE(api.createDevice(QStringLiteral("Fake")), -1); // names compare exactly
    // Ids start at 0 and go up by one with each device created.
    QCOMPARE(api.createDevice(QStringLiteral("fake")), 0);
    QCOMPARE(api.createDevice(QStringLiteral("fake")), 1);
    auto *first = static_cast<FakeDevice *>(registry.getDevice(0));
    QVERIFY(first);
    // getId maps a device pointer back to its id; a pointer the registry never made, here the api
    // object, gives -1.
    QCOMPARE(registry.getId(first), 0);
    QCOMPARE(registry.getId(&api), -1);

    // The non-ASCII character checks the encoding: the text reaches the device as bytes that
    // QString::fromStdString reads back as UTF-8, so it compares equal to the original.
    QVERIFY(api.configureDevice(0, QStringLiteral("rate=\u00e9")));
    QCOMPARE(QString::fromStdString(first->lastSettings), QStringLiteral("rate=\u00e9"));
    QCOMPARE(api.deviceCommand(0, QStringLiteral("ping")), QStringLiteral("answer to ping"));
    QCOMPARE(api.deviceCommand(0, QStringLiteral("silent")), QString());
    // Any non-zero value turns the device on, and getDeviceEnabled then reports 1, not the 7 that
    // was passed.
    api.setDeviceEnabled(0, 7);
    QCOMPARE(api.getDeviceEnabled(0), 1);
    api.setDeviceEnabled(0, 0);
    QCOMPARE(api.getDeviceEnabled(0), 0);

    // Deleting runs teardown and then destroys the device, so both counters become 1; deleting the
    // same id again fails.
    QVERIFY(api.deleteDevice(0));
    QCOMPARE(FakeDevice::tornDown, 1);
    QCOMPARE(FakeDevice::destroyed, 1);
    QVERIFY(!api.deleteDevice(0));
    // Ids are never reused.
    QCOMPARE(api.createDevice(QStringLiteral("fake")), 2);
    // clear destroys the two remaining devices (ids 1 and 2), which brings destroyed to 3, and
    // leaves tornDown at 1.
    registry.clear();
    QCOMPARE(FakeDevice::destroyed, 3);
    QCOMPARE(FakeDevice::tornDown, 1); // clear deletes without teardown
}

// The registry sets the callbacks on each device it creates. Here they are called from a separate
// std::thread and must come out as Plugins signals. QSignalSpy records in the thread that emits,
// so the counts are there right after join, without running the event loop.
void VeskPythonTest::nativeCallbacksBecomeSignals()
{
    Plugins registry;
    registry.addPlugin({nullptr, &makeFake, "fake"});
    const int id = registry.createDevice("fake");
    PluginDevice *device = registry.getDevice(id);

    QSignalSpy state(&registry, &Plugins::state);
    QSignalSpy subjects(&registry, &Plugins::subjects);
    QSignalSpy message(&registry, &Plugins::message);

    // Devices report from their own threads.
    std::thread worker([device] {
        // The signal carries the device's id rather than its pointer, followed by the state and
        // the text.
        device->stateCallback(device, "RECORDING", "take 3");
        const char *names[] = {"Alice", "B\u00f6b"};
        // The C array and its count arrive as a QStringList in the signal's second argument; the
        // non-ASCII name checks that the names are decoded as UTF-8.
        device->subjectsCallback(device, names, 2);
        // The message signal adds a newline, so the spy sees "hello\n".
        device->logCallback(device, "hello");
    });
    worker.join();
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0), QVariantList({id, QStringLiteral("RECORDING"), QStringLiteral("take 3")}));
    QCOMPARE(subjects.at(0).at(1).toStringList(), QStringList({"Alice", QStringLiteral("B\u00f6b")}));
    QCOMPARE(message.at(0).at(0).toString(), QStringLiteral("hello\n"));

    // A callback after the device is gone is ignored.
    PluginDevice::StateCallback callback = device->stateCallback;
    QVERIFY(registry.deleteDevice(id));
    callback(device, "ERROR", "");
    QCOMPARE(state.count(), 1);
}

// A widget with a parent becomes its child, and one without a parent is its own window. A style
// string sets the family and 12 points, while an empty style leaves the default font. setTimecode
// and setRecording reach every widget made, and they must keep working after some widgets have
// been deleted along with their parent.
void VeskPythonTest::timecodeWidgetsFollowAndSurviveTheirParents()
{
    VeskPython api;
    auto *parent = new QWidget;
    QWidget *styled = api.timecodeWidget(parent, QStringLiteral("DejaVu Sans"), QStringLiteral("Bold"));
    QWidget *plain = api.timecodeWidget(parent, QStringLiteral("DejaVu Sans"), QString());
    QWidget *topLevel = api.timecodeWidget(nullptr, QString(), QString());
    QCOMPARE(styled->parent(), parent);
    QVERIFY(topLevel->isWindow());
    QCOMPARE(styled->font().pointSize(), 12);
    QCOMPARE(styled->font().family(), QStringLiteral("DejaVu Sans"));
    // A fresh QWidget's font is the application default, so the plain widget must not have had any
    // font applied.
    QCOMPARE(plain->font(), QWidget().font()); // an empty style leaves the font alone

    api.setTimecode(QStringLiteral("01:02:03:04"));
    api.setRecording(true);
    QCOMPARE(api.getTimecode(), QStringLiteral("01:02:03:04"));
    for (QWidget *w : {styled, plain, topLevel}) {
        QCOMPARE(static_cast<TimecodeWidget *>(w)->timecode(), QStringLiteral("01:02:03:04"));
        QVERIFY(static_cast<TimecodeWidget *>(w)->isRecording());
    }

    // This frees styled and plain; the following setTimecode and setRecording calls must not touch
    // them, and topLevel must still follow.
    delete parent; // takes two of the widgets with it
    api.setTimecode(QStringLiteral("01:02:03:05"));
    api.setRecording(false);
    QCOMPARE(static_cast<TimecodeWidget *>(topLevel)->timecode(), QStringLiteral("01:02:03:05"));
    QVERIFY(!static_cast<TimecodeWidget *>(topLevel)->isRecording());
    // topLevel has no parent, so the test deletes it itself.
    delete topLevel;
}

// A second setMetaValue on the same key replaces the first. getMetaValues returns a copy, so
// inserting into it leaves api.meta holding only stage=B.
void VeskPythonTest::metaValuesAreCopies()
{
    VeskPython api;
    api.setMetaValue(QStringLiteral("stage"), QStringLiteral("A"));
    api.setMetaValue(QStringLiteral("stage"), QStringLiteral("B"));
    QMap<QString, QString> copy = api.getMetaValues();
    copy.insert(QStringLiteral("other"), QStringLiteral("x"));
    QCOMPARE(api.meta, (QMap<QString, QString>{{"stage", "B"}}));
    api.clearMetaValues();
    QVERIFY(api.getMetaValues().isEmpty());
}

using ValueWriter = std::function<void(VeskPython &, const QString &)>;
using ValueReader = std::function<QString(const VeskPython &)>;
// Registers the std::function aliases as metatypes, which QTest needs before they can be used as
// data columns.
Q_DECLARE_METATYPE(ValueWriter)
Q_DECLARE_METATYPE(ValueReader)

// A plug-in thread reads what the main window keeps writing (the timecode every 33 ms, the
// working file, the take names ...), or the window's save reads what a plug-in thread sets:
// every read gives one of the values written, whole. Two values of different lengths, so that
// a read mixing the two (a torn copy) shows, if it does not crash.
void VeskPythonTest::valuesReadOnAnotherThreadWhileWritten_data()
{
    QTest::addColumn<ValueWriter>("write");
    QTest::addColumn<ValueReader>("read");
    // Each row pairs the setter and the getter of one shared value, moved into the row.
    const auto add = [](const char *name, ValueWriter write, ValueReader read) {
        QTest::newRow(name) << std::move(write) << std::move(read);
    };
    add("timecode", [](VeskPython &api, const QString &v) { api.setTimecode(v); },
        [](const VeskPython &api) { return api.getTimecode(); });
    add("working file", [](VeskPython &api, const QString &v) { api.setCurrentFileValue(v); },
        [](const VeskPython &api) { return api.getCurrentFile(); });
    add("data directory", [](VeskPython &api, const QString &v) { api.setDataDirectoryValue(v); },
        [](const VeskPython &api) { return api.getDataDirectory(); });
    add("take names", [](VeskPython &api, const QString &v) { api.setTakes({v}); },
        [](const VeskPython &api) { return api.takes().value(0); });
    add("selected takes", [](VeskPython &api, const QString &v) { api.setCurrentTakes({v}); },
        [](const VeskPython &api) { return api.selectedTakes().value(0); });
    add("settings", [](VeskPython &api, const QString &v) { api.setCurrentConfigValue({{"DataDirectory", v}}); },
        [](const VeskPython &api) { return api.configValues().value(QStringLiteral("DataDirectory")); });
    // Health is stored per source name; the getter reads the "state" entry of source "A".
    add("timecode health", [](VeskPython &api, const QString &v) { api.setTimecodeHealthValue("A", {{"state", v}}); },
        [](const VeskPython &api) { return api.getTimecodeState(QStringLiteral("A")); });
    add("metadata", [](VeskPython &api, const QString &v) { api.setMetaValue(QStringLiteral("k"), v); },
        [](const VeskPython &api) { return api.getMetaValues().value(QStringLiteral("k")); });
    add("device data", [](VeskPython &api, const QString &v) { api.setDeviceData(v); },
        [](const VeskPython &api) { return api.getDeviceData(); });
}

void VeskPythonTest::valuesReadOnAnotherThreadWhileWritten()
{
    // One writer and one reader per row: the main thread writes 200000 times while a std::thread
    // keeps reading the same value.
    QFETCH(ValueWriter, write);
    QFETCH(ValueReader, read);
    // An 11-character value and a 300-character one. A read that mixes the two has neither length,
    // so it fails the contains check.
    const QStringList values{QStringLiteral("10:00:00:01"), QString(300, QLatin1Char('x'))};
    VeskPython api;
    // Writes a first value before the reader starts, so even the reader's first read must be one
    // of the two values rather than an empty default.
    write(api, values.at(0));

    std::atomic<bool> done{false};
    std::atomic<bool> reading{false};
    std::atomic<int> reads{0};
    // Written only by the reader thread and read by the main thread after join(), which orders the
    // two accesses.
    QString wrong;
    std::thread reader([&] {
        reading.store(true);
        while (!done.load()) {
            const QString value = read(api);
            reads.fetch_add(1);
            // Keeps only the first wrong value, cut to 40 characters plus its length, so the
            // failure message stays short.
            if (!values.contains(value) && wrong.isEmpty())
                wrong = value.left(40) + QStringLiteral(" (%1 characters)").arg(value.size());
        }
    });
    // Waits until the reader is running, so the writes overlap the reads instead of finishing
    // before the reader starts.
    while (!reading.load())
        std::this_thread::yield();
    for (int i = 0; i < 200000; ++i)
        write(api, values.at(i % 2));
    done.store(true);
    reader.join();
    // At least one read happened, so an empty wrong means something was actually checked.
    QVERIFY(reads.load() > 0);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void VeskPythonTest::slateOnAMissingScreenFallsBackWithOneConsoleLine()
{
    VeskPython api;
    QWidget main;
    // Gives the slate a main window, whose screen is used when the requested screen is not found.
    api.setMainWindowValue(&main);
    QSignalSpy lines(&api, &VeskPython::doWrite);
    // No slate exists before the first show.
    QVERIFY(!api.slateWindow());

    // The screen name contains a newline. The console line quotes it with the newline turned into
    // a space, so the whole line holds exactly one newline, at its end.
    api.slateShow(QStringLiteral("HDMI-2 <unplugged>\nsecond line"));
    SlateWindow *slate = api.slateWindow();
    QVERIFY(slate && slate->isVisible());
    QCOMPARE(lines.count(), 1);
    const QString line = lines.at(0).at(0).toString();
    QVERIFY2(line.contains(QLatin1String("\"HDMI-2 <unplugged> second line\" is not connected")), qPrintable(line));
    QCOMPARE(line.count(QLatin1Char('\n')), 1);
    QVERIFY(line.endsWith(QLatin1Char('\n')));
    // On the main window's screen, an ordinary window.
    QCOMPARE(slate->screen(), main.screen());
    QVERIFY(!slate->isFullScreen());

    // Hidden and shown again without a screen: no line. One screen here: never full screen.
    api.slateHide();
    QVERIFY(!slate->isVisible());
    api.slateShow(QString());
    api.slateShow(QStringLiteral("None"));
    api.slateShow(QGuiApplication::primaryScreen()->name());
    QCOMPARE(lines.count(), 1);
    QVERIFY(slate->isVisible());
    // With a single screen the slate stays an ordinary window; it goes full screen only when there
    // is more than one screen.
    QCOMPARE(QGuiApplication::screens().size() > 1, slate->isFullScreen());
    QCOMPARE(api.slateState().value(QStringLiteral("visible")).toBool(), true);
}

void VeskPythonTest::slateCallsFromAnotherThreadReturnAtOnce()
{
    VeskPython api;
    // Calling from the main thread creates the slate and applies the text at once.
    api.slateSetText1(QStringLiteral("made here"));
    SlateWindow *slate = api.slateWindow();
    QVERIFY(slate);
    // The main thread does not run its event loop while the other thread calls: a call that
    // waited for it would never return, and join() would hang.
    std::thread plugin([&api] {
        api.slateSetText1(QStringLiteral("from a plug-in"));
        api.slateSetTake(QStringLiteral("Shot_9"));
        api.slateSetLight(true);
        api.slateShow(QString());
    });
    plugin.join();
    QCOMPARE(slate->text1Line()->text(), QStringLiteral("made here"));
    QVERIFY(!slate->isVisible());
    // Another thread reads what the last operation left.
    QVariantMap seen;
    // slateState can be read from another thread without waiting for the main thread; it shows the
    // last applied text, not the queued one.
    std::thread reader([&api, &seen] { seen = api.slateState(); });
    reader.join();
    QCOMPARE(seen.value(QStringLiteral("text1")).toString(), QStringLiteral("made here"));

    // Running the queued events applies the four calls in the order the plug-in thread made them.
    QCoreApplication::processEvents();
    QCOMPARE(slate->text1Line()->text(), QStringLiteral("from a plug-in"));
    QCOMPARE(slate->takeName(), QStringLiteral("Shot_9"));
    QVERIFY(slate->isLightOn());
    QVERIFY(slate->isVisible());
    const QVariantMap state = api.slateState();
    QCOMPARE(state.value(QStringLiteral("text1")).toString(), QStringLiteral("from a plug-in"));
    QCOMPARE(state.value(QStringLiteral("light")).toBool(), true);
}

void VeskPythonTest::slateReadoutFollowsTheApiAndClosingTellsTheWindow()
{
    VeskPython api;
    api.setTimecode(QStringLiteral("01:02:03:04"));
    // The slate is made after the timecode was set and must show that timecode as soon as it
    // exists.
    api.slateShow(QString());
    SlateWindow *slate = api.slateWindow();
    QVERIFY(slate);
    // Made after the last timecode: it shows it at once, and follows every later one.
    QCOMPARE(slate->timecodeWidget()->timecode(), QStringLiteral("01:02:03:04"));
    api.setTimecode(QStringLiteral("01:02:03:05"));
    // On the main thread setTimecode reaches the slate at once, without running the event loop.
    QCOMPARE(slate->timecodeWidget()->timecode(), QStringLiteral("01:02:03:05"));
    QCOMPARE(api.slateState().value(QStringLiteral("timecode")).toString(), QStringLiteral("01:02:03:05"));

    QSignalSpy closed(&api, &VeskPython::doSlateClosed);
    // Hiding from the API does not emit doSlateClosed.
    api.slateHide();
    QCOMPARE(closed.count(), 0);
    api.slateShow(QString());
    // Closing the window itself, as the operator would, emits doSlateClosed exactly once.
    slate->close();
    QCOMPARE(closed.count(), 1);
}

QTEST_MAIN(VeskPythonTest)
#include "tst_veskpython.moc"
