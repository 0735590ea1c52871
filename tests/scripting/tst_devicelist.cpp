/*
 * Tests DeviceList, a two-column table of devices. Column 0 holds the name, a check box and the
 * device and plugin id roles; column 1 holds the info text, the state role, the remaining-media
 * roles and the state colours. The helpers build Device records and read back row ids and the
 * plain text a tool tip shows. The tests call setDevices, setDeviceState, updateDevice and the
 * selection calls, then check the items, the signals caught by QSignalSpy and the context menu
 * found with findChild.
 */
#include "deviceList.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

namespace {

// Sets info to the lower-cased status, so a row made with "ONLINE" is expected to show "online" in
// its info column; info stays empty when no status is given, and pluginId defaults to -1.
Device device(int id, const QString &name, const QString &status = QString(), bool enabled = true, int pluginId = -1)
{
    Device d;
    d.deviceId = id;
    d.pluginId = pluginId;
    d.name = name;
    d.status = status;
    d.info = status.isEmpty() ? QString() : status.toLower();
    d.enabled = enabled;
    return d;
}

QList<int> rowIds(const DeviceList &list)
{
    QList<int> ids;
    // Reads the id from the column-0 item, so the list it returns follows the displayed row order.
    for (int row = 0; row < list.rowCount(); ++row)
        ids << list.item(row, 0)->data(DeviceList::kDeviceIdRole).toInt();
    return ids;
}

// The text a tool tip shows: rich text where it looks like markup, else the text as it is.
QString shownToolTip(const QTableWidgetItem *item)
{
    const QString tip = item->toolTip();
    // mightBeRichText is only a guess from the text. Plain tips come back unchanged, and tips that
    // look like markup are rendered the way the user would read them, so comparing the result with
    // the input checks that markup is not interpreted.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace

class DeviceListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cellsOfARow();
    void toolTipsShowTheTextAsItIs_data();
    void toolTipsShowTheTextAsItIs();
    void sameIdsUpdateInPlaceOtherwiseRebuild();
    void stateColours_data();
    void stateColours();
    void emptyStateChangesNothing();
    void allRed_data();
    void allRed();
    void selectedRowsInRowOrder();
    void updateReachesEveryRowOfTheId();
    void mediaLeftIsKeptAndShown_data();
    void mediaLeftIsKeptAndShown();
    void contextMenuOnlyOnACell();
    void columnsSplitTheWidth();
};

void DeviceListTest::cellsOfARow()
{
    DeviceList list;
    // One device with id 7 and plugin 3; its name cell is expected to be checked because enabled
    // defaults to true.
    list.setDevices({device(7, "Cam A", "ONLINE", true, 3)});
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(list.columnCount(), 2);
    const QTableWidgetItem *name = list.item(0, 0);
    const QTableWidgetItem *info = list.item(0, 1);
    QCOMPARE(name->text(), QStringLiteral("Cam A"));
    QCOMPARE(shownToolTip(name), QStringLiteral("Cam A"));
    QCOMPARE(name->checkState(), Qt::Checked);
    QVERIFY(name->flags() & Qt::ItemIsUserCheckable);
    QVERIFY(!(name->flags() & Qt::ItemIsEditable));
    QVERIFY(!(info->flags() & Qt::ItemIsEditable));
    QCOMPARE(name->data(DeviceList::kDeviceIdRole).toInt(), 7);
    QCOMPARE(name->data(DeviceList::kPluginIdRole).toInt(), 3);
    QCOMPARE(info->text(), QStringLiteral("online"));
    QCOMPARE(info->data(DeviceList::kStateRole).toString(), QStringLiteral("ONLINE"));
    QCOMPARE(list.rowHeight(0), 18);
    // getPluginDeviceRow looks a row up by plugin id rather than device id, and gives -1 for a
    // plugin id that no row has.
    QCOMPARE(list.getPluginDeviceRow(3), 0);
    QCOMPARE(list.getPluginDeviceRow(4), -1);
}

void DeviceListTest::toolTipsShowTheTextAsItIs_data()
{
    QTest::addColumn<QString>("text");
    // Each row's text must appear literally in both tool tips. For "entity", the rendered tip must
    // still read "&lt;1&gt;", not "<1>".
    QTest::newRow("plain") << "Cam A";
    QTest::newRow("ampersand") << "Cam & Mic";
    QTest::newRow("image") << "<img src=\"http://127.0.0.1:9/x.png\">Cam";
    QTest::newRow("link") << "<a href=\"file:///etc\">here</a>";
    QTest::newRow("bold") << "<b>Cam</b>";
    QTest::newRow("entity") << "Cam &lt;1&gt;";
}

void DeviceListTest::toolTipsShowTheTextAsItIs()
{
    QFETCH(QString, text);
    DeviceList list;
    Device d = device(1, text);
    // The info text is set to the same text so that column 1's tip is checked too, because the
    // helper would otherwise lower-case it.
    d.info = text;
    list.setDevices({d});
    QCOMPARE(shownToolTip(list.item(0, 0)), text);
    QCOMPARE(shownToolTip(list.item(0, 1)), text);

    // A state change and a rename in place keep the text as it is too.
    list.setDeviceState(0, QStringLiteral("ONLINE"), text + QStringLiteral(" 2"));
    QCOMPARE(shownToolTip(list.item(0, 1)), text + QStringLiteral(" 2"));
    d.name = text + QStringLiteral(" 3");
    list.setDevices({d});
    QCOMPARE(shownToolTip(list.item(0, 0)), text + QStringLiteral(" 3"));
}

void DeviceListTest::sameIdsUpdateInPlaceOtherwiseRebuild()
{
    DeviceList list;
    list.setDevices({device(1, "a"), device(2, "b", QString(), false)});
    QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
    // The spy is attached after the first setDevices, so only the later calls could add to this
    // count.
    QCOMPARE(changed.count(), 0); // a rebuild reports no check-box changes

    // Same ids, same order: check boxes stay as they are although `enabled` differs.
    list.setDevices({device(1, "a2", "RECORDING", false), device(2, "b2", QString(), true)});
    QCOMPARE(list.item(0, 0)->checkState(), Qt::Checked);
    QCOMPARE(list.item(1, 0)->checkState(), Qt::Unchecked);
    QCOMPARE(list.item(0, 0)->text(), QStringLiteral("a2"));
    QCOMPARE(list.item(0, 1)->data(DeviceList::kStateRole).toString(), QStringLiteral("RECORDING"));

    // Another order rebuilds from the records.
    list.setDevices({device(2, "b", QString(), true), device(1, "a", QString(), false)});
    QCOMPARE(rowIds(list), QList<int>({2, 1}));
    QCOMPARE(list.item(0, 0)->checkState(), Qt::Checked);
    QCOMPARE(list.item(1, 0)->checkState(), Qt::Unchecked);
    QVERIFY(list.item(0, 1)->data(DeviceList::kStateRole).isNull());
}

void DeviceListTest::stateColours_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    QTest::newRow("RECORDING") << "RECORDING" << QColor(240, 28, 22) << QColor(Qt::white);
    QTest::newRow("ERROR") << "ERROR" << QColor(33, 33, 33) << QColor(Qt::white);
    QTest::newRow("OFFLINE") << "OFFLINE" << QColor(Qt::white) << QColor(0xa0, 0xa0, 0xa4);
    QTest::newRow("ONLINE") << "ONLINE" << QColor(66, 210, 66) << QColor(Qt::black);
    QTest::newRow("PLAYING") << "PLAYING" << QColor(0, 0, 0x80) << QColor(Qt::white);
    // Status matching is case-sensitive, so "recording" gets none of the RECORDING colours.
    QTest::newRow("lower case is unknown") << "recording" << QColor() << QColor();
}

void DeviceListTest::stateColours()
{
    QFETCH(QString, status);
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    DeviceList list;
    list.setDevices({device(1, "a")});
    list.setDeviceState(0, status, QStringLiteral("info"));
    // Both cells of the row are expected to carry the same background and text colour.
    for (int column : {0, 1}) {
        QCOMPARE(list.item(0, column)->background().color(), background);
        QCOMPARE(list.item(0, column)->foreground().color(), text);
    }
    QCOMPARE(list.item(0, 1)->text(), QStringLiteral("info"));
}

void DeviceListTest::emptyStateChangesNothing()
{
    DeviceList list;
    list.setDevices({device(1, "a", "ONLINE")});
    // An empty state keeps the stored state and its colour, but the info text is still replaced,
    // here by an empty string.
    list.setDeviceState(0, QString(), QString());
    QCOMPARE(list.item(0, 1)->data(DeviceList::kStateRole).toString(), QStringLiteral("ONLINE"));
    QCOMPARE(list.item(0, 0)->background().color(), QColor(66, 210, 66));
    QCOMPARE(list.item(0, 1)->text(), QString()); // the info text is always set
    // Row 5 does not exist in a one-row list; the call must simply return.
    list.setDeviceState(5, QStringLiteral("ERROR"), QStringLiteral("x")); // no such row
}

void DeviceListTest::allRed_data()
{
    QTest::addColumn<QList<Device>>("devices");
    QTest::addColumn<bool>("expected");
    // allRed is expected to be true when every checked row's state is exactly RECORDING. Unchecked
    // rows are ignored, so an empty list or a list with nothing checked counts as true, and a
    // checked row with no state counts as false.
    QTest::newRow("empty list") << QList<Device>() << true;
    QTest::newRow("nothing checked") << QList<Device>{device(1, "a", "ONLINE", false)} << true;
    QTest::newRow("all checked recording") << QList<Device>{device(1, "a", "RECORDING"), device(2, "b", "RECORDING")} << true;
    QTest::newRow("unchecked may do anything") << QList<Device>{device(1, "a", "RECORDING"), device(2, "b", "ERROR", false)} << true;
    QTest::newRow("one checked online") << QList<Device>{device(1, "a", "RECORDING"), device(2, "b", "ONLINE")} << false;
    QTest::newRow("checked without state") << QList<Device>{device(1, "a")} << false;
    QTest::newRow("lower case") << QList<Device>{device(1, "a", "recording")} << false;
}

void DeviceListTest::allRed()
{
    QFETCH(QList<Device>, devices);
    QFETCH(bool, expected);
    DeviceList list;
    list.setDevices(devices);
    QCOMPARE(list.allRed(), expected);
}

void DeviceListTest::selectedRowsInRowOrder()
{
    DeviceList list;
    list.setDevices({device(10, "a"), device(11, "b"), device(12, "c"), device(13, "d")});
    // Both cells of rows 3 and 1 are selected, in scrambled order. selectedDevices must report
    // each row's id once, in row order, giving 11 then 13.
    list.item(3, 1)->setSelected(true);
    list.item(3, 0)->setSelected(true);
    list.item(1, 0)->setSelected(true);
    list.item(1, 1)->setSelected(true);
    QCOMPARE(list.selectedDevices(), QList<int>({11, 13}));

    QSignalSpy refresh(&list, &DeviceList::doRefreshDevice);
    QSignalSpy reconnect(&list, &DeviceList::doReconnectDevice);
    QSignalSpy removed(&list, &DeviceList::doDeleteDevice);
    // The first of the three menu actions removes devices. Triggering the other two, plus
    // deleteSelectedDevices, is expected to emit doRefreshDevice, doReconnectDevice and
    // doDeleteDevice once per selected device, in row order.
    const QList<QAction *> actions = list.findChild<QMenu *>()->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Remove Device"));
    actions.at(1)->trigger();
    actions.at(2)->trigger();
    list.deleteSelectedDevices();
    QCOMPARE(refresh.count(), 2);
    QCOMPARE(refresh.at(0).at(0).toInt(), 11);
    QCOMPARE(refresh.at(1).at(0).toInt(), 13);
    QCOMPARE(reconnect.count(), 2);
    QCOMPARE(removed.count(), 2);
    QCOMPARE(removed.at(1).at(0).toInt(), 13);
}

void DeviceListTest::updateReachesEveryRowOfTheId()
{
    DeviceList list;
    // Ids 5 appear twice. updateDevice must set the state on both rows with that id, leave row 1
    // alone and keep the names, so "ignored" never shows.
    list.setDevices({device(5, "a"), device(6, "b"), device(5, "c")});
    list.updateDevice(device(5, "ignored", "RECORDING"));
    QCOMPARE(list.item(0, 1)->data(DeviceList::kStateRole).toString(), QStringLiteral("RECORDING"));
    QVERIFY(list.item(1, 1)->data(DeviceList::kStateRole).isNull());
    QCOMPARE(list.item(2, 1)->data(DeviceList::kStateRole).toString(), QStringLiteral("RECORDING"));
    QCOMPARE(list.item(0, 0)->text(), QStringLiteral("a")); // names stay
    // An id that no row has changes nothing and must not fail.
    list.updateDevice(device(99, "x", "ERROR")); // no such device
}

void DeviceListTest::mediaLeftIsKeptAndShown_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("shown");

    // -1 means the device reported nothing, while 0 is a real value and is shown. Worked values:
    // 11159 s prints as "3 h 05 min", with the seconds dropped and the minutes padded to two
    // digits; 1536 MiB prints as "1.5 GB".
    QTest::newRow("nothing said") << -1LL << -1LL << "online";
    QTest::newRow("seconds") << 59LL << -1LL << "online\n59 s of recording left";
    QTest::newRow("a minute") << 60LL << -1LL << "online\n1 min of recording left";
    QTest::newRow("hours") << 3LL * 3600 + 5 * 60 + 59 << -1LL << "online\n3 h 05 min of recording left";
    QTest::newRow("space") << -1LL << 1536LL * 1024 * 1024 << "online\n1.5 GB free on the device";
    QTest::newRow("both") << 0LL << 0LL << "online\n0 s of recording left\n0.0 GB free on the device";
}

// What a device says it has left is kept for the checks at Record and shown under its state
// text, also after the state text changes; a later report without it clears it.
void DeviceListTest::mediaLeftIsKeptAndShown()
{
    QFETCH(qint64, seconds);
    QFETCH(qint64, bytes);
    QFETCH(QString, shown);
    DeviceList list;
    Device deck = device(1, QStringLiteral("Deck"), QStringLiteral("ONLINE"));
    list.setDevices({deck});
    deck.remainingSeconds = seconds;
    deck.remainingBytes = bytes;
    // The media values arrive through updateDevice after the rows exist, and are stored as roles
    // on the info cell.
    list.updateDevice(deck);
    const QTableWidgetItem *info = list.item(0, 1);
    QCOMPARE(info->data(DeviceList::kRemainingSecondsRole).toLongLong(), seconds);
    QCOMPARE(info->data(DeviceList::kRemainingBytesRole).toLongLong(), bytes);
    QCOMPARE(shownToolTip(info), shown);

    list.setDeviceState(0, QStringLiteral("RECORDING"), QStringLiteral("recording"));
    // A new state text replaces only the first line of the tip; the lines about remaining media
    // stay below it.
    QCOMPARE(shownToolTip(info), QString(shown).replace(QLatin1String("online"), QLatin1String("recording")));
    // This is the in-place path, with the same id and order. The fresh record carries no media
    // values, so the stored values go back to -1 and the tip shows the state text alone.
    list.setDevices({device(1, QStringLiteral("Deck"), QStringLiteral("ONLINE"))});
    QCOMPARE(list.item(0, 1)->data(DeviceList::kRemainingSecondsRole).toLongLong(), -1);
    QCOMPARE(shownToolTip(list.item(0, 1)), QStringLiteral("online"));
}

void DeviceListTest::contextMenuOnlyOnACell()
{
    DeviceList list;
    list.resize(300, 200);
    // The window must be shown and exposed so that visualItemRect and the viewport coordinates
    // given to the signal are real.
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setDevices({device(1, "a")});
    auto *menu = list.findChild<QMenu *>();

    // The signal is emitted directly instead of with a mouse click. A point on no cell must open
    // no menu, and the centre of a cell must open it.
    Q_EMIT list.customContextMenuRequested(QPoint(5, 150)); // below the last row
    QVERIFY(!menu->isVisible());
    Q_EMIT list.customContextMenuRequested(list.visualItemRect(list.item(0, 1)).center());
    // QTRY_VERIFY polls because the menu may become visible only after the event loop runs.
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
}

void DeviceListTest::columnsSplitTheWidth()
{
    DeviceList list;
    list.resize(201, 100);
    // With no rows the call is expected to leave the widths alone; before is captured but not
    // compared.
    list.resizeDevices(); // no rows: nothing changes
    const int before = list.columnWidth(0);
    list.setDevices({device(1, "a")});
    // The widths are truncated products of the width: 201 * 0.55 = 110.55 gives 110 and 201 * 0.45
    // = 90.45 gives 90, so one pixel of the 201 is left over.
    QCOMPARE(list.columnWidth(0), int(201 * 0.55));
    QCOMPARE(list.columnWidth(1), int(201 * 0.45));
    Q_UNUSED(before);
}

// QTEST_MAIN creates a full application object, which these widget tests need, unlike the
// command-line tests.
QTEST_MAIN(DeviceListTest)
#include "tst_devicelist.moc"
