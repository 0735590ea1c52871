/*
 * Keeps a two-column table in step with device records. setDevices either refreshes the rows in
 * place or rebuilds them through fillRow. Both paths then go through setDeviceState and
 * setDeviceMedia, which write the state text, the colours and the media left into item roles and
 * rebuild the state tool tip. Each row keeps its ids in the first cell's roles and its state word
 * and media figures in the second cell's, and updateDevice, getPluginDeviceRow, allRed and
 * selectedDevices work by reading those roles back. The context menu's three actions turn the
 * selected rows into one signal per device id.
 */
#include "deviceList.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSet>
#include <QTextDocument>

namespace {

// Brushes for one row; both cells of the row get the same pair.
struct StateColours
{
    QColor background;
    QColor text;
};

// Colours by exact state word; other words get invalid colours (the view's defaults).
StateColours coloursFor(const QString &status)
{
    if (status == QLatin1String("RECORDING"))
        return {QColor(240, 28, 22), Qt::white};
    if (status == QLatin1String("ERROR"))
        return {QColor(33, 33, 33), Qt::white};
    if (status == QLatin1String("OFFLINE"))
        return {Qt::white, Qt::gray};
    if (status == QLatin1String("ONLINE"))
        return {QColor(66, 210, 66), Qt::black};
    if (status == QLatin1String("PLAYING"))
        return {Qt::darkBlue, Qt::white};
    return {QColor(), QColor()};
}

// Device names and states come from plug-ins and working files. A tool tip is shown as rich
// text when it looks like markup, so the text is escaped and marked as rich text: it shows as
// typed and never loads an image or follows a link.
QString plainToolTip(const QString &text)
{
    // Empty text gives an empty tool tip, so no tip shows rather than an empty rich-text box.
    if (text.isEmpty())
        return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

// "2 h 05 min" / "45 min" / "30 s": recording time left, as a stage reads it.
QString durationText(qint64 seconds)
{
    // Traced: 45 gives "45 s"; 2700 gives 45 minutes, "45 min"; 7500 gives 125 minutes, which is 2
    // hours and 5 minutes, padded to "2 h 05 min".
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// One line per figure the device gave, time first and then space; a negative figure leaves its
// line out, so two negatives give an empty text. Bytes show in binary gigabytes with one decimal:
// 5368709120 gives "5.0 GB free on the device".
QString mediaText(qint64 seconds, qint64 bytes)
{
    QStringList parts;
    if (seconds >= 0)
        parts << QCoreApplication::translate("DeviceList", "%1 of recording left").arg(durationText(seconds));
    if (bytes >= 0)
        parts << QCoreApplication::translate("DeviceList", "%1 GB free on the device")
                     .arg(QString::number(double(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 1));
    return parts.join(QLatin1Char('\n'));
}

// The state text's tool tip: the text, and what is left on the device where it says.
QString infoToolTip(const QTableWidgetItem &infoItem)
{
    // A cell never given media has no data in these roles, and an invalid variant counts as -1
    // (cannot say).
    const QVariant seconds = infoItem.data(DeviceList::kRemainingSecondsRole);
    const QVariant bytes = infoItem.data(DeviceList::kRemainingBytesRole);
    const QString media = mediaText(seconds.isValid() ? seconds.toLongLong() : -1, bytes.isValid() ? bytes.toLongLong() : -1);
    const QString text = infoItem.text();
    // Both parts empty gives no tool tip, and a single part shows alone. With both, the state text
    // comes first and the media lines below it.
    return plainToolTip(media.isEmpty() ? text : text.isEmpty() ? media : text + QLatin1Char('\n') + media);
}

} // namespace

DeviceList::DeviceList(QWidget *parent)
    : QTableWidget(parent)
    , m_menu(new QMenu(this))
{
    setColumnCount(2);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The custom policy makes a right click emit customContextMenuRequested, which is routed to
    // showContextMenu below.
    setContextMenuPolicy(Qt::CustomContextMenu);

    // The menu is a child of the table and lives as long as it; each action works on the selected
    // rows, not on the row under the pointer.
    connect(m_menu->addAction(tr("Remove Device")), &QAction::triggered, this, &DeviceList::onRemoveDevice);
    connect(m_menu->addAction(tr("Refresh")), &QAction::triggered, this, &DeviceList::onRefresh);
    connect(m_menu->addAction(tr("Reconnect")), &QAction::triggered, this, &DeviceList::onReconnect);
    connect(this, &QWidget::customContextMenuRequested, this, &DeviceList::showContextMenu);
}

void DeviceList::fillRow(int row, const Device &device)
{
    // Fresh items for the row; setItem hands them to the table, which deletes any items they
    // replace.
    auto *nameItem = new QTableWidgetItem(device.name);
    if (!device.name.isEmpty())
        nameItem->setToolTip(plainToolTip(device.name));
    // The name cell carries the check box that marks a device for recording; neither cell can be
    // edited in place.
    nameItem->setFlags((nameItem->flags() & ~Qt::ItemIsEditable) | Qt::ItemIsUserCheckable);
    nameItem->setCheckState(device.enabled ? Qt::Checked : Qt::Unchecked);
    // Lookups by device or by native instance read these roles back from the name cell.
    nameItem->setData(kDeviceIdRole, device.deviceId);
    nameItem->setData(kPluginIdRole, device.pluginId);

    auto *infoItem = new QTableWidgetItem(device.info);
    infoItem->setToolTip(plainToolTip(device.info));
    infoItem->setFlags(infoItem->flags() & ~Qt::ItemIsEditable);

    setItem(row, 0, nameItem);
    setItem(row, 1, infoItem);
    setRowHeight(row, kRowHeight);
}

void DeviceList::setDeviceMedia(int row, const Device &device)
{
    // Rows without a state cell are skipped, so a row fillRow has not built is left alone.
    QTableWidgetItem *infoItem = item(row, 1);
    if (!infoItem)
        return;
    // Values below -1 are stored as -1, so the roles hold either a figure or -1.
    infoItem->setData(kRemainingSecondsRole, qMax<qint64>(-1, device.remainingSeconds));
    infoItem->setData(kRemainingBytesRole, qMax<qint64>(-1, device.remainingBytes));
    // The tool tip is rebuilt after the roles change because infoToolTip reads them from the item.
    infoItem->setToolTip(infoToolTip(*infoItem));
}

void DeviceList::setDevices(const QList<Device> &devices)
{
    // A row lacking a name cell counts as id 0 in the comparison.
    QList<int> rowIds;
    for (int row = 0; row < rowCount(); ++row)
        rowIds << (item(row, 0) ? item(row, 0)->data(kDeviceIdRole).toInt() : 0);
    QList<int> deviceIds;
    for (const Device &device : devices)
        deviceIds << device.deviceId;

    // With the same ids in the same order, only names, state and media change, and the items,
    // check states and selection stay. Rows 3, 5 against records 5, 3 differ, so the table is
    // rebuilt.
    if (rowIds == deviceIds) {
        for (int i = 0; i < devices.size(); ++i) {
            setDeviceState(i, devices.at(i).status, devices.at(i).info);
            setDeviceMedia(i, devices.at(i));
            if (QTableWidgetItem *nameItem = item(i, 0)) {
                nameItem->setText(devices.at(i).name);
                nameItem->setToolTip(plainToolTip(devices.at(i).name));
            }
        }
        return;
    }

    // Signals are held while items are replaced, so check states set by fillRow send no change
    // reports; the earlier blocking state is restored afterwards rather than simply switched off.
    const bool wasBlocked = blockSignals(true);
    clear();
    setRowCount(int(devices.size()));
    setColumnCount(2);
    for (int row = 0; row < devices.size(); ++row) {
        fillRow(row, devices.at(row));
        // fillRow leaves the colours and state roles empty; these calls fill them for the new
        // items.
        setDeviceState(row, devices.at(row).status, devices.at(row).info);
        setDeviceMedia(row, devices.at(row));
        item(row, 0)->setText(devices.at(row).name);
    }
    blockSignals(wasBlocked);
    // Column widths follow the new row set; with no rows they are left alone.
    resizeDevices();
}

void DeviceList::updateDevice(const Device &device)
{
    // Every matching row is updated, not only the first; the name and check state stay as they
    // are.
    for (int row = 0; row < rowCount(); ++row) {
        QTableWidgetItem *nameItem = item(row, 0);
        if (nameItem && nameItem->data(kDeviceIdRole).toInt() == device.deviceId) {
            setDeviceState(row, device.status, device.info);
            setDeviceMedia(row, device);
        }
    }
}

void DeviceList::setDeviceState(int row, const QString &status, const QString &info)
{
    QTableWidgetItem *nameItem = item(row, 0);
    QTableWidgetItem *infoItem = item(row, 1);
    if (!nameItem || !infoItem)
        return;
    // The text is set before the tool tip because infoToolTip reads the item's text.
    infoItem->setText(info);
    infoItem->setToolTip(infoToolTip(*infoItem));
    // An empty state word updates the text only: the stored word and the colours of the last
    // non-empty word remain.
    if (status.isEmpty())
        return;
    infoItem->setData(kStateRole, status);
    const StateColours colours = coloursFor(status);
    for (QTableWidgetItem *cell : {nameItem, infoItem}) {
        cell->setBackground(colours.background);
        cell->setForeground(colours.text);
    }
}

int DeviceList::getPluginDeviceRow(int pluginId) const
{
    // Rows are scanned from the top, so with two rows on the same native instance the upper one is
    // returned.
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem *nameItem = item(row, 0);
        if (nameItem && nameItem->data(kPluginIdRole).toInt() == pluginId)
            return row;
    }
    return -1;
}

bool DeviceList::allRed() const
{
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem *nameItem = item(row, 0);
        // Unchecked rows are ignored. A checked row whose stored word is anything but "RECORDING",
        // or that never got a word, makes the result false.
        if (!nameItem || nameItem->checkState() != Qt::Checked)
            continue;
        const QTableWidgetItem *infoItem = item(row, 1);
        if (!infoItem || infoItem->data(kStateRole).toString() != QLatin1String("RECORDING"))
            return false;
    }
    return true;
}

QList<int> DeviceList::selectedDevices() const
{
    // Selecting a row selects both of its cells, so rows are gathered in a set to count each once,
    // then sorted ascending.
    QSet<int> rows;
    for (const QTableWidgetItem *selected : selectedItems())
        rows.insert(selected->row());
    QList<int> sortedRows(rows.begin(), rows.end());
    std::sort(sortedRows.begin(), sortedRows.end());
    QList<int> ids;
    for (int row : sortedRows) {
        if (const QTableWidgetItem *nameItem = item(row, 0))
            ids << nameItem->data(kDeviceIdRole).toInt();
    }
    return ids;
}

void DeviceList::deleteSelectedDevices()
{
    // One signal per selected device; nothing is removed from the table here.
    for (int id : selectedDevices())
        Q_EMIT doDeleteDevice(id);
}

void DeviceList::onRemoveDevice()
{
    deleteSelectedDevices();
}

void DeviceList::onRefresh()
{
    for (int id : selectedDevices())
        Q_EMIT doRefreshDevice(id);
}

void DeviceList::onReconnect()
{
    for (int id : selectedDevices())
        Q_EMIT doReconnectDevice(id);
}

void DeviceList::showContextMenu(QPoint pos)
{
    // The menu opens only over an item, so a click on empty space shows nothing.
    if (!itemAt(pos))
        return;
    // The request position is in viewport coordinates, hence the mapping through the viewport.
    m_menu->popup(viewport()->mapToGlobal(pos));
}

void DeviceList::resizeDevices()
{
    // Widths split 55 to 45: a 400-pixel table gives 220 and 180.
    if (rowCount() < 1)
        return;
    setColumnWidth(0, int(width() * 0.55));
    setColumnWidth(1, int(width() * 0.45));
}
