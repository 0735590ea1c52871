#pragma once

#include "device.h"

#include <QList>
#include <QTableWidget>

class QMenu;

// The device table of the take panel: one row per device, a check box with the name and the
// state text coloured by the state word. Requests made from it (remove, refresh, reconnect) go
// out as signals carrying device ids. Main thread only.
class DeviceList : public QTableWidget
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 18;
    // Roles of the first cell: the device id, then the native instance id.
    static constexpr int kDeviceIdRole = Qt::UserRole;
    static constexpr int kPluginIdRole = Qt::UserRole + 1;
    // Roles of the second cell: the last non-empty state word, then what the device says is
    // left for recording (seconds, free bytes; -1 when it cannot say).
    static constexpr int kStateRole = Qt::UserRole;
    static constexpr int kRemainingSecondsRole = Qt::UserRole + 1;
    static constexpr int kRemainingBytesRole = Qt::UserRole + 2;

    explicit DeviceList(QWidget *parent = nullptr);

    // Shows a new device list: updated in place when the ids are the same in the same order,
    // rebuilt (without check-box reports) otherwise.
    void setDevices(const QList<Device> &devices);
    // Updates every row of the record's deviceId.
    void updateDevice(const Device &device);
    void setDeviceState(int row, const QString &status, const QString &info);
    // The first row backed by native instance `pluginId`, or -1.
    int getPluginDeviceRow(int pluginId) const;
    // True when every checked row's state word is "RECORDING" (also with no checked row).
    bool allRed() const;
    // deviceIds of the rows holding a selected cell, ascending by row, each once.
    QList<int> selectedDevices() const;
    void resizeDevices();

Q_SIGNALS:
    void doDeleteDevice(int deviceId);
    void doSaveTemp();
    void doRefreshDevice(int deviceId);
    void doReconnectDevice(int deviceId);

public Q_SLOTS:
    void deleteSelectedDevices();

private Q_SLOTS:
    void showContextMenu(QPoint pos);
    void onRefresh();
    void onRemoveDevice();
    void onReconnect();

private:
    void fillRow(int row, const Device &device);
    // Keeps the media left on the device and shows it under the state text's tool tip.
    void setDeviceMedia(int row, const Device &device);

    QMenu *m_menu;
};
