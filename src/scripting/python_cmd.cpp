#include "python_cmd.h"

#include "formdialog.h"
#include "loadPlugins.h"
#include "slate.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>

namespace {

struct LiveObjects
{
    QMutex mutex;
    QSet<const VeskPython *> objects;
};

LiveObjects &liveObjects()
{
    static LiveObjects instance;
    return instance;
}

// Keys of getTakeData, in column order.
constexpr const char *kTakeDataKeys[] = {
    "take", "description", "note", "start", "end", "duration", "info", "select", "data",
};
constexpr int kUserDataColumn = 8;

} // namespace

VeskPython::VeskPython(QObject *parent)
    : QObject(parent)
{
    QMutexLocker lock(&liveObjects().mutex);
    liveObjects().objects.insert(this);
}

VeskPython::~VeskPython()
{
    QMutexLocker lock(&liveObjects().mutex);
    liveObjects().objects.remove(this);
}

bool VeskPython::isAlive(const VeskPython *object)
{
    QMutexLocker lock(&liveObjects().mutex);
    return liveObjects().objects.contains(object);
}

void VeskPython::write(const QString &text) { Q_EMIT doWrite(text); }
void VeskPython::flush() {}
void VeskPython::writeLog(const QString &text) { Q_EMIT doWriteLog(text); }

Device VeskPython::newDevice()
{
    return Device();
}

void VeskPython::clearDevices()
{
    const QMutexLocker lock(&m_valuesLock);
    devices.clear();
}

void VeskPython::addDevice(const Device &device)
{
    QList<Device> all;
    {
        const QMutexLocker lock(&m_valuesLock);
        devices.append(device);
        all = devices;
    }
    Q_EMIT doSetDevices(all);
}

void VeskPython::setDevices(const QList<Device> &list)
{
    Q_EMIT doSetDevices(list);
}

void VeskPython::updateDevice(const Device &device)
{
    Q_EMIT doUpdateDevice(device);
}

void VeskPython::setDeviceData(const QString &data) { locked([&] { deviceData = data; }); }
QString VeskPython::getDeviceData() const { return locked([&] { return deviceData; }); }

QStringList VeskPython::getPluginDevices() const
{
    return plugins ? plugins->pluginNames() : QStringList();
}

int VeskPython::createDevice(const QString &identifier)
{
    const int id = plugins ? plugins->createDevice(identifier.toUtf8().toStdString()) : -1;
    Q_EMIT devicesChanged();
    return id;
}

bool VeskPython::configureDevice(int deviceId, const QString &settings)
{
    PluginDevice *device = plugins ? plugins->getDevice(deviceId) : nullptr;
    return device && device->configure(settings.toUtf8().constData());
}

QString VeskPython::deviceCommand(int deviceId, const QString &cmd)
{
    PluginDevice *device = plugins ? plugins->getDevice(deviceId) : nullptr;
    if (!device)
        return {};
    const char *answer = device->deviceCommand(cmd.toUtf8().constData());
    return answer ? QString::fromUtf8(answer) : QString();
}

int VeskPython::getDeviceEnabled(int deviceId) const
{
    PluginDevice *device = plugins ? plugins->getDevice(deviceId) : nullptr;
    return device && device->isEnabled() ? 1 : 0;
}

void VeskPython::setDeviceEnabled(int deviceId, int state)
{
    if (PluginDevice *device = plugins ? plugins->getDevice(deviceId) : nullptr)
        device->setEnabled(state != 0);
}

bool VeskPython::deleteDevice(int deviceId)
{
    return plugins && plugins->deleteDevice(deviceId);
}

void VeskPython::setSubjects(const QStringList &subjects) { Q_EMIT doSetSubjects(subjects); }
void VeskPython::clearShotList() { Q_EMIT doClearShotList(); }
void VeskPython::addShot(const QStringList &fields) { Q_EMIT doAddShot(fields); }
void VeskPython::addShot(const QString &first, const QString &second) { Q_EMIT doAddShot({first, second}); }
void VeskPython::prevShot() { Q_EMIT doPrevShot(); }
void VeskPython::nextShot() { Q_EMIT doNextShot(); }
void VeskPython::gotoShot(int shot) { Q_EMIT doGotoShot(shot); }
void VeskPython::setShot(const QString &shot) { Q_EMIT doSetShot(shot); }
void VeskPython::record() { Q_EMIT doRecord(); }
void VeskPython::play() { Q_EMIT doPlay(); }
void VeskPython::stop() { Q_EMIT doStop(); }
void VeskPython::prev() { Q_EMIT doPrev(); }
void VeskPython::next() { Q_EMIT doNext(); }
void VeskPython::createMark(const QString &name) { Q_EMIT doCreateMark(name); }
void VeskPython::setTakeNumber(int number) { Q_EMIT doSetTakeNumber(number); }
void VeskPython::setTag(const QString &tag) { Q_EMIT doSetTag(tag); }

int VeskPython::getTakeCount() const
{
    return takeModel ? takeModel->rowCount() : 0;
}

QMap<QString, QString> VeskPython::getTakeData(int row) const
{
    QMap<QString, QString> data;
    if (!takeModel || row < 0 || row >= takeModel->rowCount())
        return data;
    for (int column = 0; column < int(std::size(kTakeDataKeys)); ++column) {
        data.insert(QLatin1String(kTakeDataKeys[column]),
                    takeModel->data(takeModel->index(row, column), Qt::DisplayRole).toString());
    }
    return data;
}

void VeskPython::setUserData(const QString &take, const QString &data)
{
    if (!takeModel)
        return;
    for (int row = 0; row < takeModel->rowCount(); ++row) {
        if (takeModel->data(takeModel->index(row, 0), Qt::DisplayRole).toString() == take)
            takeModel->setData(takeModel->index(row, kUserDataColumn), data, Qt::EditRole);
    }
}

QStringList VeskPython::takes() const { return locked([&] { return takeNames; }); }
void VeskPython::setTakes(const QStringList &names) { locked([&] { takeNames = names; }); }
QStringList VeskPython::selectedTakes() const { return locked([&] { return currentSelectedTakes; }); }
void VeskPython::setCurrentTakes(QStringList takes) { locked([&] { currentSelectedTakes = std::move(takes); }); }

void VeskPython::setAudioSettings(int sampleRate, int sampleSize) { Q_EMIT changeAudioSettings(sampleRate, sampleSize); }
void VeskPython::startAudioRecording(const QString &deviceName, const QString &takeName) { Q_EMIT doStartAudioRecording(deviceName, takeName); }
void VeskPython::stopAudioRecording() { Q_EMIT doStopAudioRecording(); }
QString VeskPython::currentAudioDevice() const { return locked([&] { return audioDevice; }); }
void VeskPython::setCurrentAudioDevice(const QString &device) { locked([&] { audioDevice = device; }); }

QString VeskPython::getCurrentFile() const { return locked([&] { return currentFile; }); }
QString VeskPython::getDataDirectory() const { return locked([&] { return dataDirectory; }); }
void VeskPython::setDataDirectory(const QString &directory) { Q_EMIT doChangeDataDirectory(directory); }
void VeskPython::load(const QString &path) { Q_EMIT doLoadFile(path); }
void VeskPython::save() { Q_EMIT doSave(); }
void VeskPython::saveAs(const QString &path) { Q_EMIT doSaveFile(path); }
void VeskPython::wrapShoot(const QString &path) { Q_EMIT doWrapShoot(path); }
void VeskPython::exportTakes(const QString &format, const QString &path, bool selectedOnly)
{
    Q_EMIT doExportTakes(format, path, selectedOnly);
}

QMap<QString, QString> VeskPython::getMetaValues() const { return locked([&] { return meta; }); }
void VeskPython::setMetaValues(const QMap<QString, QString> &values) { locked([&] { meta = values; }); }
void VeskPython::setMetaValue(const QString &key, const QString &value) { locked([&] { meta.insert(key, value); }); }
void VeskPython::clearMetaValues() { locked([&] { meta.clear(); }); }

QMap<QString, QString> VeskPython::configValues() const { return locked([&] { return currentConfig; }); }
void VeskPython::setCurrentConfigValue(const QMap<QString, QString> &config) { locked([&] { currentConfig = config; }); }

QObject *VeskPython::getMainWindow() const { return mainWindow; }
void VeskPython::showLightbulb(bool show) { Q_EMIT doShowLightbulb(show); }
void VeskPython::lightbulbOn(bool on) { Q_EMIT doLightbulbOn(on); }

QWidget *VeskPython::timecodeWidget(QWidget *parent, const QString &fontName, const QString &fontStyle)
{
    auto *widget = new TimecodeWidget(parent);
    if (!fontName.isEmpty() && !fontStyle.isEmpty())
        widget->setCurrentFont(fontName, fontStyle);
    timecodeWidgets.removeAll(nullptr);
    timecodeWidgets.append(widget);
    return widget;
}

void VeskPython::setTimecode(QString text)
{
    locked([&] { timecode = text; });
    for (const QPointer<TimecodeWidget> &widget : std::as_const(timecodeWidgets)) {
        if (widget)
            widget->setTimecode(text);
    }
}

QString VeskPython::getTimecode() const { return locked([&] { return timecode; }); }

void VeskPython::setRecording(bool recording)
{
    for (const QPointer<TimecodeWidget> &widget : std::as_const(timecodeWidgets)) {
        if (widget)
            widget->setRecording(recording);
    }
}

void VeskPython::notifySlateClosed() { Q_EMIT doSlateClosed(); }

bool VeskPython::showForm(const QString &formId, const QString &description)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        Q_EMIT doWrite(QStringLiteral("showForm: no window can be shown in this process\n"));
        return false;
    }
    QString error;
    if (!FormDialog::parse(description.toUtf8(), &error)) {
        Q_EMIT doWrite(QStringLiteral("showForm: %1\n").arg(error));
        return false;
    }
    if (QThread::currentThread() == thread())
        openForm(formId, description);
    else
        QMetaObject::invokeMethod(this, [this, formId, description] { openForm(formId, description); }, Qt::QueuedConnection);
    return true;
}

void VeskPython::openForm(const QString &formId, const QString &description)
{
    if (FormDialog *open = m_forms.value(formId)) {
        open->raise();
        open->activateWindow();
        return;
    }
    const auto parsed = FormDialog::parse(description.toUtf8());
    if (!parsed)
        return;
    // Not modal: the operator keeps the record button while a form is open.
    auto *dialog = new FormDialog(*parsed, qobject_cast<QWidget *>(mainWindow));
    dialog->setObjectName(QStringLiteral("form:") + formId);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_forms.insert(formId, dialog);
    connect(dialog, &QDialog::finished, this, [this, dialog, formId](int result) {
        if (m_forms.value(formId) == dialog)
            m_forms.remove(formId);
        const bool accepted = result == QDialog::Accepted;
        const QJsonObject values = accepted ? dialog->values() : QJsonObject();
        Q_EMIT formFinished(formId, accepted, QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)));
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void VeskPython::setMainWindowValue(const QObject *window) { mainWindow = const_cast<QObject *>(window); }
void VeskPython::setCurrentFileValue(const QString &path) { locked([&] { currentFile = path; }); }
void VeskPython::setDataDirectoryValue(const QString &directory) { locked([&] { dataDirectory = directory; }); }

QVariantMap VeskPython::getTimecodeHealth(const QString &source) const
{
    return locked([&] { return m_timecodeHealth.value(source); });
}

QString VeskPython::getTimecodeState(const QString &source) const
{
    return getTimecodeHealth(source).value(QStringLiteral("state")).toString();
}

void VeskPython::setTimecodeHealthValue(const QString &source, const QVariantMap &values)
{
    const QString state = values.value(QStringLiteral("state")).toString();
    const bool changed = locked([&] {
        const bool differs = m_timecodeHealth.value(source).value(QStringLiteral("state")).toString() != state;
        m_timecodeHealth.insert(source, values);
        return differs;
    });
    if (changed)
        Q_EMIT timecodeHealthChanged(source, state);
}
