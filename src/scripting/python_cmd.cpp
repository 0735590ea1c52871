/*
 * VeskPython is the object Python scripts drive. Most calls only emit a do… signal for connected
 * receivers, while values pushed in from the application (timecode, file, takes, meta, config) are
 * stored and read back through locked(). Device calls go to the Plugins registry, and take queries
 * read the take model directly. The slate, form and progress windows are made and changed only on
 * this object's thread. Calls from other threads are queued there, and a stored snapshot lets
 * those threads read the slate. A process-wide set of live instances lets isAlive check a pointer
 * from any thread.
 */
#include "python_cmd.h"

#include "formdialog.h"
#include "progressdialog.h"
#include "loadPlugins.h"
#include "slate.h"
#include "slatewindow.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QJsonDocument>
#include <QScreen>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>

namespace {

// Each VeskPython is in this set from its constructor until its destructor; the mutex lets isAlive
// be called from any thread.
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
// Column 8 carries the "data" key of kTakeDataKeys, and setUserData writes this column.
constexpr int kUserDataColumn = 8;
// The take model's role holding a take's device record as JSON text (TakeTreeModel's
// kDeviceRecordRole: the scripting library does not link the take log).
constexpr int kDeviceRecordRole = Qt::UserRole + 2;

} // namespace

VeskPython::VeskPython(QObject *parent)
    : QObject(parent)
{
    QMutexLocker lock(&liveObjects().mutex);
    liveObjects().objects.insert(this);
}

VeskPython::~VeskPython()
{
    // The slate is made without a parent in ensureSlate, so this object deletes it; when none was
    // made the pointer is null and delete does nothing.
    delete m_slate.data();
    QMutexLocker lock(&liveObjects().mutex);
    liveObjects().objects.remove(this);
}

bool VeskPython::isAlive(const VeskPython *object)
{
    QMutexLocker lock(&liveObjects().mutex);
    return liveObjects().objects.contains(object);
}

void VeskPython::write(const QString &text) { Q_EMIT doWrite(text); }
// write forwards each piece at once and nothing is buffered, so flush has nothing to do.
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
    // The list is copied under the lock and the signal is emitted after it is released, so a
    // receiver may call addDevice or clearDevices without waiting on this lock.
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
    // The name reaches the registry as UTF-8 bytes and must match exactly. devicesChanged is
    // emitted even when no device was made and the id is -1.
    const int id = plugins ? plugins->createDevice(identifier.toUtf8().toStdString()) : -1;
    Q_EMIT devicesChanged();
    return id;
}

bool VeskPython::configureDevice(int deviceId, const QString &settings)
{
    PluginDevice *device = plugins ? plugins->getDevice(deviceId) : nullptr;
    // No registry, an unknown id and a failed configure all give false.
    return device && device->configure(settings.toUtf8().constData());
}

QString VeskPython::deviceCommand(int deviceId, const QString &cmd)
{
    PluginDevice *device = plugins ? plugins->getDevice(deviceId) : nullptr;
    if (!device)
        return {};
    // The temporary UTF-8 buffer lasts through the device call. The answer is copied into a
    // QString, and a null answer gives an empty string.
    const char *answer = device->deviceCommand(cmd.toUtf8().constData());
    return answer ? QString::fromUtf8(answer) : QString();
}

int VeskPython::getDeviceEnabled(int deviceId) const
{
    PluginDevice *device = plugins ? plugins->getDevice(deviceId) : nullptr;
    // An unknown id reads as disabled: the result is always 0 or 1.
    return device && device->isEnabled() ? 1 : 0;
}

void VeskPython::setDeviceEnabled(int deviceId, int state)
{
    // Any state other than 0 enables the device; an unknown id is ignored.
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
    // No model or a row outside 0 to rowCount-1 gives an empty map, not keys with empty values.
    if (!takeModel || row < 0 || row >= takeModel->rowCount())
        return data;
    // Column i takes key i, so column 0 is "take" and column 8 is "data"; each value is the
    // EditRole data as text.
    for (int column = 0; column < int(std::size(kTakeDataKeys)); ++column) {
        data.insert(QLatin1String(kTakeDataKeys[column]),
                    takeModel->data(takeModel->index(row, column), Qt::EditRole).toString());
    }
    return data;
}

QString VeskPython::getTakeDeviceRecord(int row) const
{
    if (!takeModel || row < 0 || row >= takeModel->rowCount())
        return {};
    // The record is held on column 0 of the row; a row without one gives an empty string.
    return takeModel->data(takeModel->index(row, 0), kDeviceRecordRole).toString();
}

void VeskPython::setTakeDeviceRecord(const QString &take, int id, const QString &record, bool final)
{
    Q_EMIT doSetTakeDeviceRecord(take, id, record, final);
}

void VeskPython::wrapCheck() { Q_EMIT doWrapCheck(); }
void VeskPython::setWrapCheckResult(const QString &result) { Q_EMIT doWrapCheckResult(result); }

void VeskPython::setUserData(const QString &take, const QString &data)
{
    if (!takeModel)
        return;
    // Rows are matched by the text shown in column 0. Every row with that text is written, not
    // only the first, and a name that matches nothing changes nothing.
    for (int row = 0; row < takeModel->rowCount(); ++row) {
        if (takeModel->data(takeModel->index(row, 0), Qt::DisplayRole).toString() == take)
            takeModel->setData(takeModel->index(row, kUserDataColumn), data, Qt::EditRole);
    }
}

QString VeskPython::editTake(int row, const QString &field, const QString &value)
{
    // The returned text is what Python shows; the editor's own answer is passed through unchanged.
    if (!m_takeEditor)
        return tr("There is no take list to edit.");
    return m_takeEditor(row, field, value);
}

void VeskPython::setTakeEditor(TakeEditor editor)
{
    m_takeEditor = std::move(editor);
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
void VeskPython::exportTakeList(const QString &format, const QString &path, const QStringList &takeNames)
{
    Q_EMIT doExportTakeList(format, path, takeNames);
}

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
    // The font is applied only when both family and style are given; otherwise the widget keeps
    // its own.
    if (!fontName.isEmpty() && !fontStyle.isEmpty())
        widget->setCurrentFont(fontName, fontStyle);
    // Destroyed widgets leave null QPointers, and these are pruned before each append so the list
    // does not grow with them.
    timecodeWidgets.removeAll(nullptr);
    timecodeWidgets.append(widget);
    return widget;
}

void VeskPython::setTimecode(QString text)
{
    // The value is stored first so that getTimecode and a slate made later see it; then each
    // widget still alive is updated.
    locked([&] { timecode = text; });
    for (const QPointer<TimecodeWidget> &widget : std::as_const(timecodeWidgets)) {
        if (widget)
            widget->setTimecode(text);
    }
}

QString VeskPython::getTimecode() const { return locked([&] { return timecode; }); }

void VeskPython::setRecording(bool recording)
{
    // Only the widgets follow the recording flag; nothing is stored.
    for (const QPointer<TimecodeWidget> &widget : std::as_const(timecodeWidgets)) {
        if (widget)
            widget->setRecording(recording);
    }
}

void VeskPython::notifySlateClosed() { Q_EMIT doSlateClosed(); }

// ---- The slate window

template<typename Operation>
void VeskPython::onSlate(Operation operation)
{
    // Operations run only in a QApplication process and are dropped otherwise. After each one the
    // slate's state is read and stored, so slateState can answer from other threads.
    auto run = [this, operation] {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        operation(ensureSlate());
        const QVariantMap state = readSlateState();
        locked([&] { m_slateState = state; });
    };
    // From another thread, run is queued and the call returns at once, so the change is not yet
    // visible when it returns.
    if (QThread::currentThread() == thread())
        run();
    else
        QMetaObject::invokeMethod(this, run, Qt::QueuedConnection);
}

SlateWindow *VeskPython::ensureSlate()
{
    if (m_slate)
        return m_slate;
    m_slate = new SlateWindow();
    TimecodeWidget *readout = m_slate->timecodeWidget();
    // The new readout shows the current timecode at once, and joining timecodeWidgets lets later
    // setTimecode and setRecording calls reach it.
    readout->setTimecode(getTimecode());
    timecodeWidgets.removeAll(nullptr);
    timecodeWidgets.append(readout);
    // The operator closing the slate is passed on as doSlateClosed.
    connect(m_slate, &SlateWindow::closedByOperator, this, &VeskPython::notifySlateClosed);
    return m_slate;
}

SlateWindow *VeskPython::slateWindow() const { return m_slate; }

void VeskPython::showSlate(SlateWindow *slate, const QString &screenName)
{
    QScreen *screen = nullptr;
    bool fullScreen = false;
    // An empty name or "None" asks for no particular screen, so the main window's screen is used
    // and not full screen. A connected screen's name shows the slate full screen there; an unknown
    // name falls back the same way after a message.
    if (!screenName.isEmpty() && screenName != QLatin1String("None")) {
        screen = SlateWindow::screenNamed(screenName);
        fullScreen = screen != nullptr;
        if (!screen) {
            // The name came from the settings: shown as text, and not more of it than a line.
            Q_EMIT doWrite(tr("The slate screen \"%1\" is not connected: the slate is shown on the main "
                              "window's screen.\n")
                               .arg(screenName.left(80).simplified()));
        }
    }
    if (!screen) {
        // When mainWindow is not a widget, the screen stays null when it is passed to showOn.
        if (const auto *window = qobject_cast<const QWidget *>(mainWindow))
            screen = window->screen();
    }
    slate->showOn(screen, fullScreen);
}

void VeskPython::slateShow(const QString &screenName)
{
    // This check also happens in onSlate; repeating it here gives the caller a message instead of
    // a silent drop.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        Q_EMIT doWrite(QStringLiteral("slateShow: no window can be shown in this process\n"));
        return;
    }
    onSlate([this, screenName](SlateWindow *slate) { showSlate(slate, screenName); });
}

void VeskPython::slateHide()
{
    onSlate([](SlateWindow *slate) { slate->hide(); });
}

void VeskPython::slateSetText1(const QString &text)
{
    onSlate([text](SlateWindow *slate) { slate->setText1(text); });
}

void VeskPython::slateSetText2(const QString &text)
{
    onSlate([text](SlateWindow *slate) { slate->setText2(text); });
}

void VeskPython::slateSetTake(const QString &takeName)
{
    onSlate([takeName](SlateWindow *slate) { slate->setTakeName(takeName); });
}

void VeskPython::slateSetFont(const QString &family, const QString &style)
{
    onSlate([family, style](SlateWindow *slate) { slate->setSlateFont(family, style); });
}

void VeskPython::slateSetTakeEnabled(bool enabled)
{
    onSlate([enabled](SlateWindow *slate) { slate->setTakeEnabled(enabled); });
}

void VeskPython::slateSetTimecodeEnabled(bool enabled)
{
    onSlate([enabled](SlateWindow *slate) { slate->setTimecodeEnabled(enabled); });
}

void VeskPython::slateSetRecording(bool recording)
{
    onSlate([recording](SlateWindow *slate) { slate->setRecording(recording); });
}

void VeskPython::slateSetLight(bool on)
{
    onSlate([on](SlateWindow *slate) { slate->setLight(on); });
}

QVariantMap VeskPython::readSlateState() const
{
    const SlateWindow *slate = m_slate;
    // Without a slate only "exists" is set, so readers check it before any other key.
    if (!slate)
        return {{QStringLiteral("exists"), false}};
    const QScreen *screen = slate->screen();
    return {
        {QStringLiteral("exists"), true},
        {QStringLiteral("visible"), slate->isVisible()},
        {QStringLiteral("fullScreen"), slate->isFullScreen()},
        {QStringLiteral("screen"), screen ? screen->name() : QString()},
        {QStringLiteral("text1"), slate->text1Line()->text()},
        {QStringLiteral("text2"), slate->text2Line()->text()},
        {QStringLiteral("take"), slate->takeLine()->text()},
        {QStringLiteral("takeName"), slate->takeName()},
        {QStringLiteral("recording"), slate->isRecording()},
        {QStringLiteral("light"), slate->isLightOn()},
        {QStringLiteral("takeEnabled"), slate->isTakeEnabled()},
        {QStringLiteral("timecodeEnabled"), slate->isTimecodeEnabled()},
        {QStringLiteral("timecode"), slate->timecodeWidget()->timecode()},
        {QStringLiteral("fontFamily"), slate->fontFamily()},
        {QStringLiteral("fontStyle"), slate->fontStyle()},
    };
}

QVariantMap VeskPython::slateState() const
{
    // On this object's thread the slate is read live; elsewhere the snapshot taken after the last
    // slate operation is used.
    if (QThread::currentThread() == thread())
        return readSlateState();
    QVariantMap state = locked([&] { return m_slateState; });
    // The timecode changes without any slate operation, so the snapshot's copy is replaced with
    // the stored current timecode. Nothing is added when no slate exists.
    if (state.value(QStringLiteral("exists")).toBool())
        state.insert(QStringLiteral("timecode"), getTimecode());
    return state;
}

bool VeskPython::showForm(const QString &formId, const QString &description)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        Q_EMIT doWrite(QStringLiteral("showForm: no window can be shown in this process\n"));
        return false;
    }
    QString error;
    // Parsing happens here on the calling thread, so a malformed description is reported at once
    // with false; openForm parses it again where the dialog is made.
    if (!FormDialog::parse(description.toUtf8(), &error)) {
        Q_EMIT doWrite(QStringLiteral("showForm: %1\n").arg(error));
        return false;
    }
    if (QThread::currentThread() == thread())
        openForm(formId, description);
    else
        QMetaObject::invokeMethod(this, [this, formId, description] { openForm(formId, description); }, Qt::QueuedConnection);
    // true means only that the form is opening, perhaps later through the queue; its values arrive
    // through formFinished.
    return true;
}

void VeskPython::openForm(const QString &formId, const QString &description)
{
    // A form id that is already open is only brought forward. The new description is ignored, and
    // only the first dialog's formFinished will come.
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
    // Closing deletes the dialog, so the finished handler must drop it from m_forms.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_forms.insert(formId, dialog);
    connect(dialog, &QDialog::finished, this, [this, dialog, formId](int result) {
        // The entry is removed only when it still points at this dialog.
        if (m_forms.value(formId) == dialog)
            m_forms.remove(formId);
        const bool accepted = result == QDialog::Accepted;
        // A rejected form sends "{}", and an accepted one sends compact JSON such as
        // {"rate":48000}.
        const QJsonObject values = accepted ? dialog->values() : QJsonObject();
        Q_EMIT formFinished(formId, accepted, QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)));
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// The operation runs at once on this object's thread. Otherwise it is queued there and the call
// returns without waiting.
template<typename Operation>
void VeskPython::onOwnThread(Operation operation)
{
    if (QThread::currentThread() == thread())
        operation();
    else
        QMetaObject::invokeMethod(this, std::move(operation), Qt::QueuedConnection);
}

bool VeskPython::showProgress(const QString &progressId, const QString &title)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        Q_EMIT doWrite(QStringLiteral("showProgress: no window can be shown in this process\n"));
        return false;
    }
    // true means only that the dialog was asked for. From another thread it appears later, and
    // setProgress calls queued after it find it, since queued calls to one object run in the order
    // they were posted.
    onOwnThread([this, progressId, title] { openProgress(progressId, title); });
    return true;
}

ProgressDialog *VeskPython::progressDialog(const QString &progressId) const
{
    // Only openProgress inserts into m_progress, and it inserts ProgressDialogs only, so the cast
    // holds. A dialog already deleted gives null.
    return static_cast<ProgressDialog *>(m_progress.value(progressId).data());
}

void VeskPython::openProgress(const QString &progressId, const QString &title)
{
    if (ProgressDialog *open = progressDialog(progressId)) {
        // An unfinished dialog under this id means that run is still going, so the dialog is only
        // brought forward and no second one is made.
        if (!open->isFinished()) {
            open->raise();
            open->activateWindow();
            return;
        }
        // The previous run's result is still shown: a new run gets a new dialog.
        open->close();
    }
    // The new dialog replaces the map entry, while the closed one is deleted later.
    auto *dialog = new ProgressDialog(title, qobject_cast<QWidget *>(mainWindow));
    dialog->setObjectName(QStringLiteral("progress:") + progressId);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_progress.insert(progressId, dialog);
    // The cancel carries the id so that Python can tell the runs apart.
    connect(dialog, &ProgressDialog::cancelRequested, this, [this, progressId] { Q_EMIT progressCancelled(progressId); });
    // Compared as an object: by the time a widget says it is destroyed, it is no longer a
    // ProgressDialog.
    connect(dialog, &QObject::destroyed, this, [this, progressId](QObject *gone) {
        const QObject *held = m_progress.value(progressId).data();
        // For example, finished dialog A under "copy" is closed and B is inserted. When A is later
        // destroyed the entry holds B, so the entry stays.
        if (!held || held == gone)
            m_progress.remove(progressId);
    });
    dialog->show();
    dialog->raise();
}

void VeskPython::setProgress(const QString &progressId, double fraction, const QString &text)
{
    onOwnThread([this, progressId, fraction, text] {
        // A call for an id with no open dialog is dropped without error.
        if (ProgressDialog *dialog = progressDialog(progressId))
            dialog->setProgress(fraction, text);
    });
}

void VeskPython::finishProgress(const QString &progressId, const QString &text)
{
    onOwnThread([this, progressId, text] {
        if (ProgressDialog *dialog = progressDialog(progressId))
            dialog->finish(text);
    });
}

void VeskPython::setMainWindowValue(const QObject *window) { mainWindow = const_cast<QObject *>(window); }
void VeskPython::setCurrentFileValue(const QString &path) { locked([&] { currentFile = path; }); }
void VeskPython::setDataDirectoryValue(const QString &directory) { locked([&] { dataDirectory = directory; }); }

QVariantMap VeskPython::getTimecodeHealth(const QString &source) const
{
    // An unknown source gives an empty map, so getTimecodeState gives an empty string.
    return locked([&] { return m_timecodeHealth.value(source); });
}

QString VeskPython::getTimecodeState(const QString &source) const
{
    return getTimecodeHealth(source).value(QStringLiteral("state")).toString();
}

void VeskPython::setTimecodeHealthValue(const QString &source, const QVariantMap &values)
{
    const QString state = values.value(QStringLiteral("state")).toString();
    // The old state is compared and the new values are stored in one locked step, so two writers
    // cannot both see the same old state.
    const bool changed = locked([&] {
        const bool differs = m_timecodeHealth.value(source).value(QStringLiteral("state")).toString() != state;
        m_timecodeHealth.insert(source, values);
        return differs;
    });
    // The signal is emitted only when the state text changes, after the lock is released. For
    // example, "locked" followed by "locked" with other values changed emits nothing, while a
    // first report compares against an empty string.
    if (changed)
        Q_EMIT timecodeHealthChanged(source, state);
}
