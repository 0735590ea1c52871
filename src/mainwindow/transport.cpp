// The main window's transport commands, timecode distribution, status line, device states,
// audio recording requests and the application of the settings.
#include "mainwindow.h"

#include "audioRecordPanel.h"
#include "audioRecorder.h"
#include "deviceList.h"
#include "devicerecord.h"
#include "exportoptions.h"
#include "loadPlugins.h"
#include "logfile.h"
#include "optionsdialog.h"
#include "prerollcheck.h"
#include "wrapcheckdialog.h"
#include "python_cmd.h"
#include "remotecontrol.h"
#include "pythonhooks.h"
#include "scriptwidget.h"
#include "settingskeys.h"
#include "shotlist.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"
#include "takeTimecodeTracker.h"
#include "ui_mainwindow.h"
#include "workingfile.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

// ---- Command routing --------------------------------------------------------------------------

void MainWindow::sendCommand(const QString &command, const QString &argument)
{
    // The UTF-8 buffers are kept in locals, so the constData() pointers handed to each device stay
    // valid for every call in the loop.
    const QByteArray commandBytes = command.toUtf8();
    const QByteArray argumentBytes = argument.toUtf8();
    // Every plug-in device instance gets the command, in the order devices() lists them. The log
    // line and the Python hook run only after the last device call.
    for (const Plugins::DeviceInstance &instance : m_plugins->devices())
        instance.device->command(commandBytes.constData(), argumentBytes.constData());
    m_log->write(QStringLiteral("command %1 %2\n").arg(command, argument));
    // The package gets the values as Python string literals: whatever a take name or a
    // description holds stays text.
    runPython(PythonHooks::command(command, argument));
}

// ---- Transport handlers -----------------------------------------------------------------------

void MainWindow::doRecord()
{
    // The take number, shot name and take name are read before anything changes, and the same
    // values go to the shot list and to the "record" command.
    TakeTable *table = takeTable();
    const int takeNumber = table->getTakeNumber();
    const QString shotName = table->getShotName();
    const QString takeName = table->getTakeName();
    // These values are stamped at the press of Record. m_recordElapsed drives the running record
    // time in clockTimeEvent, and m_recordStartTimecode is what startAudioRecording later hands to
    // the recorder.
    m_recordStartTime = QDateTime::currentDateTime();
    m_recordElapsed.start();
    m_recordStartTimecode = table->currentTimecodeA();
    // Beginning the tracker's take is what makes isTakeRunning() true at Stop, so that
    // noteTimecodeOfTake can write any losses into the take.
    m_timecodeTracker->beginTake();
    // Warnings that prerollCheck kept without refusing are appended to the info of the row that
    // lastRecordedTakeRow() gives, then cleared, so they are written once. With info "wide" and
    // problems "disk low" and "B offline", the info becomes "wide; At Record: disk low; B
    // offline".
    if (!m_prerollProblems.isEmpty()) {
        TakeTreeModel *model = table->takeModel();
        const int row = table->lastRecordedTakeRow();
        if (Take *take = model->take(row)) {
            const QString notes = QStringLiteral("At Record: ") + m_prerollProblems.join(QStringLiteral("; "));
            take->info = take->info.isEmpty() ? notes : take->info + QLatin1String("; ") + notes;
            model->takeChanged(row);
        }
        m_prerollProblems.clear();
    }
    // Take info goes to the devices and Python before the "record" command, so every device
    // already holds the take name, shot and id when it is told to record.
    shotList()->doRecord(shotName, takeName, takeNumber);
    pushTakeInfo();
    sendCommand(QStringLiteral("record"), takeName);
    // Saves the working file after the command, with the take state as it stands at Record.
    saveTemp();
    runPython(PythonHooks::slateSetTakeRecording(takeName));
}

void MainWindow::doPlay(QString take)
{
    sendCommand(QStringLiteral("play"), take);
}

void MainWindow::doStop()
{
    // Ends the tracker's take before the devices hear "stop", so the tracked span closes at the
    // press of Stop.
    noteTimecodeOfTake();
    sendCommand(QStringLiteral("stop"), QString());
    saveTemp();
    runPython(PythonHooks::slateStop());
    // The API's recording flag is set only by doRecordingOk and cleared here. With the elapsed
    // timer invalid, clockTimeEvent shows "00:00:00" while the table still reports recording.
    m_api->setRecording(false);
    m_recordElapsed.invalidate();
    m_stopHookTimer->start();
}

void MainWindow::noteTimecodeOfTake()
{
    // A source lost or jumping while the take recorded is written into the take's info, so that
    // post knows which takes to check. (Stop also ends playback: then no take is running.)
    if (!m_timecodeTracker->isTakeRunning())
        return;
    // endTake() runs whenever a take was running, even when its notes end up unused, so the
    // tracker's take is always closed.
    const QString notes = m_timecodeTracker->endTake();
    TakeTreeModel *model = takeTable()->takeModel();
    const int row = takeTable()->lastRecordedTakeRow();
    Take *take = model->take(row);
    // Nothing is written when the tracker saw no loss or jump, or when the row holds no take.
    // Otherwise the notes are appended with the same "; " joining as in doRecord.
    if (notes.isEmpty() || !take)
        return;
    take->info = take->info.isEmpty() ? notes : take->info + QLatin1String("; ") + notes;
    model->takeChanged(row);
}

void MainWindow::doPause(bool on)
{
    // The devices get the literal text "on" or "off".
    sendCommand(QStringLiteral("pause"), on ? QStringLiteral("on") : QStringLiteral("off"));
}

void MainWindow::doMove(int step)
{
    // The step goes out as decimal text: -1 becomes "-1".
    sendCommand(QStringLiteral("move"), QString::number(step));
}

void MainWindow::doGotoStart()
{
    sendCommand(QStringLiteral("goto"), QStringLiteral("start"));
}

void MainWindow::doGotoEnd()
{
    sendCommand(QStringLiteral("goto"), QStringLiteral("end"));
}

void MainWindow::doRecordingOk()
{
    // Recording counts as confirmed to the API only once this arrives, not at the press of Record.
    sendCommand(QStringLiteral("recording-ok"), QString());
    m_api->setRecording(true);
}

void MainWindow::doDescription()
{
    // Sends the whole plain text of the description box, line breaks included.
    sendCommand(QStringLiteral("description"), takeTable()->form()->plainTextEditDescription->toPlainText());
}

void MainWindow::doNotes()
{
    // Sends the whole plain text of the notes box, line breaks included.
    sendCommand(QStringLiteral("notes"), takeTable()->form()->plainTextEditNotes->toPlainText());
}

void MainWindow::doSubjectState(QString name, bool on)
{
    // Removing before appending keeps a name at most once, even when the same state is reported
    // twice. A name ticked again moves to the end, and the Python hook runs on every call, changed
    // or not.
    m_tickedSubjects.removeAll(name);
    if (on)
        m_tickedSubjects.append(name);
    runPython(PythonHooks::setSubject(name, on));
}

void MainWindow::subjectsListed(const QStringList &names)
{
    // Works on a copy because doSubjectState edits m_tickedSubjects during the loops. With ticked
    // {a, b} and names {b, c}, a is unticked, c is ticked and b is left alone.
    const QStringList before = m_tickedSubjects;
    for (const QString &name : before) {
        if (!names.contains(name))
            doSubjectState(name, false);
    }
    for (const QString &name : names) {
        if (!before.contains(name))
            doSubjectState(name, true);
    }
}

void MainWindow::pushTakeInfo()
{
    // Six separate commands, each of which reaches every device and the Python hook. The take
    // number and id go out as decimal text.
    const TakeTable *table = takeTable();
    const QString takeName = table->getTakeName();
    sendCommand(QStringLiteral("takeName"), takeName);
    sendCommand(QStringLiteral("shotName"), table->getShotName());
    sendCommand(QStringLiteral("shotTag"), table->getShotTag());
    sendCommand(QStringLiteral("takeNumber"), QString::number(table->getTakeNumber()));
    sendCommand(QStringLiteral("description"), table->getDescription());
    sendCommand(QStringLiteral("takeId"), QString::number(table->getTakeId()));
    runPython(PythonHooks::slateSetTake(takeName));
}

// ---- Timecode ---------------------------------------------------------------------------------

WindowLogic::TimecodeSource MainWindow::timecodeSourceA() const
{
    return {m_timecodeKindA.load(), m_timecodeChannelA};
}

WindowLogic::TimecodeSource MainWindow::timecodeSourceB() const
{
    return {m_timecodeKindB.load(), m_timecodeChannelB};
}

void MainWindow::updateTimecodeSources()
{
    // The options dialog's type and channel getters feed straight into the sources, so their
    // values follow the TimecodeKind numbering.
    setTimecodeSources({m_options->getTimecodeAType(), m_options->getTimecodeAChannel()},
                       {m_options->getTimecodeBType(), m_options->getTimecodeBChannel()});
}

void MainWindow::setTimecodeSources(const WindowLogic::TimecodeSource &a, const WindowLogic::TimecodeSource &b)
{
    // The kinds are stored first, because onPluginTimecode and clockTimeEvent route incoming
    // timecode by them.
    m_timecodeKindA = a.kind;
    m_timecodeChannelA = a.channel;
    m_timecodeKindB = b.kind;
    m_timecodeChannelB = b.channel;

    Ui::TakeTable *form = takeTable()->form();
    if (m_recorder) {
        // ltcChannel() is -1 for every kind except audio channel, so switching a source to the PC
        // clock or a device stops the recorder decoding its input.
        m_recorder->setTimecodeChannelA(a.ltcChannel());
        m_recorder->setTimecodeChannelB(b.ltcChannel());
    }
    // setTimecodeShown also clears the field, so a value from the previous source does not linger.
    setTimecodeShown(form->timecodeLineEditA, a.shown());
    setTimecodeShown(form->timecodeLineEditB, b.shown());
    // Validity comes from the recorder's current frame rate, not from the kind. Without a recorder
    // both are invalid until frameRateAChanged or frameRateBChanged reports a rate.
    takeTable()->setValidTimecodeA(m_recorder && m_recorder->frameRateA() != 0);
    takeTable()->setValidTimecodeB(m_recorder && m_recorder->frameRateB() != 0);
}

void MainWindow::setTimecodeShown(QWidget *display, bool shown)
{
    // Every caller in this file passes one of the take panel's timecode line edits, so the cast
    // holds for them.
    static_cast<QLineEdit *>(display)->clear();
    display->setVisible(shown);
}

void MainWindow::setTimecodeEnabledA(bool on)
{
    setTimecodeShown(takeTable()->form()->timecodeLineEditA, on);
}

void MainWindow::setTimecodeEnabledB(bool on)
{
    setTimecodeShown(takeTable()->form()->timecodeLineEditB, on);
}

// The arguments are ignored: both sources are reread from the options dialog, so a change to
// either one reapplies A and B together.
void MainWindow::onTimecodeASourceChanged(int, int)
{
    updateTimecodeSources();
}

void MainWindow::onTimecodeBSourceChanged(int, int)
{
    updateTimecodeSources();
}

void MainWindow::frameRateAChanged(int rate)
{
    // A rate of 0 only forgets the value for an audio-channel source. A PC-clock source gets a
    // fresh value on every tick, and a device source keeps what the plug-in last sent.
    if (rate == 0 && m_timecodeKindA == WindowLogic::TimecodeAudioChannel)
        forgetTimecodeRate(m_timecodeA);
    // The panel's validity follows the reported rate whatever the kind, so a 0 marks A invalid
    // even for a non-audio source.
    takeTable()->setValidTimecodeA(rate != 0);
    updateStatus();
}

void MainWindow::frameRateBChanged(int rate)
{
    if (rate == 0 && m_timecodeKindB == WindowLogic::TimecodeAudioChannel)
        forgetTimecodeRate(m_timecodeB);
    takeTable()->setValidTimecodeB(rate != 0);
    updateStatus();
}

void MainWindow::forgetTimecodeRate(TCValue &timecode)
{
    // The LTC is gone: its last frame stays on show, but the clock tick must not pass it on as
    // valid timecode (to the take panel, the takes, Python) until the signal is back.
    const std::lock_guard<std::mutex> lock(m_timecodeLock);
    // Only the rate is zeroed. Hours, minutes, seconds and frames stay, which is why the last
    // frame stays on show.
    timecode.rate = 0.0f;
}

void MainWindow::onTimecodeA(const TCValue &timecode)
{
    // The mutex guards the whole value, so timecodeA() never returns fields from two different
    // frames.
    const std::lock_guard<std::mutex> lock(m_timecodeLock);
    m_timecodeA = timecode;
}

void MainWindow::onTimecodeB(const TCValue &timecode)
{
    const std::lock_guard<std::mutex> lock(m_timecodeLock);
    m_timecodeB = timecode;
}

TCValue MainWindow::timecodeA() const
{
    const std::lock_guard<std::mutex> lock(m_timecodeLock);
    return m_timecodeA;
}

TCValue MainWindow::timecodeB() const
{
    const std::lock_guard<std::mutex> lock(m_timecodeLock);
    return m_timecodeB;
}

void MainWindow::onPluginTimecode(const TCValue &timecode)
{
    // Plug-in timecode lands on each source set to the device kind: on both when both are, on
    // neither otherwise.
    if (m_timecodeKindA == WindowLogic::TimecodeDevice)
        onTimecodeA(timecode);
    if (m_timecodeKindB == WindowLogic::TimecodeDevice)
        onTimecodeB(timecode);
}

void MainWindow::pluginTimecode(void *, int hours, int minutes, int seconds, int frames, float rate, bool dropFrame)
{
    // The first argument is ignored. The separate fields are packed into one TCValue.
    onPluginTimecode(TCValue(hours, minutes, seconds, frames, rate, dropFrame));
}

void MainWindow::clockTimeEvent()
{
    // The clock value is computed on every tick, even when no source uses it.
    const TCValue clock = WindowLogic::pcClockTimecode(QTime::currentTime());
    if (m_timecodeKindA == WindowLogic::TimecodePcClock)
        onTimecodeA(clock);
    if (m_timecodeKindB == WindowLogic::TimecodePcClock)
        onTimecodeB(clock);

    TakeTable *table = takeTable();
    if (table->isRecording())
        table->setRecordTime(WindowLogic::recordTimeText(m_recordElapsed.isValid() ? m_recordElapsed.elapsed() : 0));

    // Pushing comes after the clock update, so a PC-clock source shows this tick's second.
    pushTimecodeA();
    pushTimecodeB();
}

void MainWindow::pushTimecodeA()
{
    // Read once under the lock, then handed out. A goes to the take panel, the API, the options
    // dialog when it exists, the recorder and the log.
    const TCValue timecode = timecodeA();
    takeTable()->setTimecodeA(timecode);
    m_api->setTimecode(timecode.str());
    if (m_options)
        m_options->setTimecodeA(timecode);
    if (m_recorder)
        m_recorder->setTimecode(timecode);
    m_log->setTimecode(timecode);
}

void MainWindow::pushTimecodeB()
{
    // B reaches only the take panel and the options dialog.
    const TCValue timecode = timecodeB();
    takeTable()->setTimecodeB(timecode);
    if (m_options)
        m_options->setTimecodeB(timecode);
}

// ---- Status line ------------------------------------------------------------------------------

void MainWindow::showNotice(const QString &text)
{
    m_statusNotice = text;
    // The notice is stamped here. updateStatus drops it once kStatusNoticeMs have passed.
    m_statusNoticeAge.start();
    updateStatus();
}

void MainWindow::updateStatus()
{
    const Ui::TakeTable *form = takeTable()->form();
    // Expiry is checked only when updateStatus runs, so an old notice stays until the next call
    // after its time is up.
    if (!m_statusNotice.isEmpty() && m_statusNoticeAge.hasExpired(kStatusNoticeMs))
        m_statusNotice.clear();
    // A source appears only while its line edit is visible, and that visibility is set by
    // setTimecodeShown.
    QString text = WindowLogic::statusText(
        !form->timecodeLineEditA->isHidden(), takeTable()->currentTimecodeA(),
        timecodeHealthStatusText(m_timecodeTracker->health(TimecodeSource::A)), !form->timecodeLineEditB->isHidden(),
        takeTable()->currentTimecodeB(), timecodeHealthStatusText(m_timecodeTracker->health(TimecodeSource::B)),
        m_dataDirectory);
    // The notice goes first, two spaces before the rest: "Warning: x" with "TC-A: 25  /d" gives
    // "Warning: x  TC-A: 25  /d".
    if (!m_statusNotice.isEmpty())
        text = text.isEmpty() ? m_statusNotice : m_statusNotice + QStringLiteral("  ") + text;
    statusBar()->showMessage(text);
}

// ---- Devices ----------------------------------------------------------------------------------

void MainWindow::deviceInfoEvent(QTableWidgetItem *item)
{
    if (item)
        runPython(PythonHooks::deviceInfo(item->row()));
}

void MainWindow::deviceStateEvent(const QModelIndex &topLeft, const QModelIndex &, const QList<int> &roles)
{
    // While a take records the devices it started with stay as they are.
    if (!roles.contains(Qt::CheckStateRole) || takeTable()->isRecording() || topLeft.column() != 0)
        return;
    // Only checkbox changes in column 0 get this far, and the state is read from that row's
    // column-0 item.
    const DeviceList *devices = takeTable()->form()->devices;
    const QTableWidgetItem *item = devices->item(topLeft.row(), 0);
    if (!item)
        return;
    const bool enabled = item->checkState() == Qt::Checked;
    bool hasNativeId = false;
    // A missing, non-numeric or -1 plug-in id marks a row that has no native device, and then only
    // Python is told.
    const int nativeId = item->data(DeviceList::kPluginIdRole).toInt(&hasNativeId);
    if (hasNativeId && nativeId != -1) {
        if (PluginDevice *device = m_plugins->getDevice(nativeId))
            device->setEnabled(enabled);
    }
    // Python hears of the change for every row, native or not.
    runPython(PythonHooks::setDeviceEnable(topLeft.row(), enabled));
    saveTemp();
}

void MainWindow::addDevicePressed()
{
    runPython(PythonHooks::addDevice());
    saveTemp();
}

void MainWindow::lightbulbToggled(bool on)
{
    runPython(PythonHooks::lightbulb(on));
}

void MainWindow::setDevices(QList<Device> devices)
{
    // The list is held by value, so the native state is merged into these copies before the table
    // receives them.
    for (Device &device : devices)
        updateFromPlugins(device);
    takeTable()->setDevices(devices);
    saveTemp();
}

void MainWindow::updateDevice(Device device)
{
    updateFromPlugins(device);
    takeTable()->updateDevice(device);
}

void MainWindow::doWrapCheck()
{
    console()->write(tr("Wrap check: asking the devices what they hold\n"));
    showNotice(tr("Wrap check: asking the devices..."));
    runPython(PythonHooks::wrapCheck());
}

void MainWindow::wrapCheckResult(QString result)
{
    // Text that is not a JSON object yields an empty object: no takes are updated, both counts are
    // 0 and the dialog still opens.
    const QJsonObject answer = QJsonDocument::fromJson(result.toUtf8()).object();
    // Each take's record gets what was found for it, by device name.
    TakeTreeModel *model = takeTable()->takeModel();
    int missing = 0;
    for (const QJsonValue &value : answer.value(QLatin1String("takes")).toArray()) {
        const QJsonObject checked = value.toObject();
        // A missing row reads as -1.
        const int row = checked.value(QLatin1String("row")).toInt(-1);
        Take *take = model->take(row);
        QJsonObject record = take ? DeviceRecord::objectOf(take->deviceRecord) : QJsonObject();
        // Skips the entry when the row now holds a take with another name, or when the take has no
        // device record to write into.
        if (!take || take->takeName != checked.value(QLatin1String("take")).toString() || record.isEmpty())
            continue;
        QJsonArray devices = record.value(QLatin1String("devices")).toArray();
        QStringList notes;
        for (const QJsonValue &deviceValue : checked.value(QLatin1String("devices")).toArray()) {
            const QString name = deviceValue.toObject().value(QLatin1String("name")).toString();
            const QString found = deviceValue.toObject().value(QLatin1String("result")).toString();
            // Counted once for each device result that starts with "missing", across all takes.
            if (found.startsWith(QLatin1String("missing")))
                ++missing;
            notes << QStringLiteral("%1: %2").arg(name, found);
            // Every entry of the take's record with that name gets the result, and entries that
            // are not objects are left alone.
            for (qsizetype i = 0; i < devices.size(); ++i) {
                QJsonObject entry = devices.at(i).toObject();
                if (devices.at(i).isObject() && entry.value(QLatin1String("name")).toString() == name) {
                    entry.insert(QLatin1String("wrap"), found);
                    devices.replace(i, entry);
                }
            }
        }
        // A take whose checked entry lists no devices keeps its record untouched.
        if (notes.isEmpty())
            continue;
        record.insert(QLatin1String("devices"), devices);
        // For example "A: ok; B: missing 2 clips".
        record.insert(QLatin1String("wrap"), notes.join(QStringLiteral("; ")));
        take->deviceRecord = DeviceRecord::storedForm(record);
        model->takeChanged(row);
    }
    int extra = 0;
    for (const QJsonValue &value : answer.value(QLatin1String("extra")).toArray())
        extra += int(value.toObject().value(QLatin1String("clips")).toArray().size());
    console()->write(tr("Wrap check: %1 missing, %2 extra\n").arg(missing).arg(extra));
    showNotice(tr("Wrap check: %1 missing, %2 extra").arg(missing).arg(extra));
    saveTemp();
    // Created on first use and reused afterwards, so each later check replaces the result in the
    // same dialog.
    if (!m_wrapCheckDialog)
        m_wrapCheckDialog = new WrapCheckDialog(this);
    m_wrapCheckDialog->setResult(answer);
    m_wrapCheckDialog->show();
    m_wrapCheckDialog->raise();
}

bool MainWindow::prerollCheck()
{
    // Cleared first, so problems from an earlier check never reach doRecord.
    m_prerollProblems.clear();
    PrerollCheck::Input input;
    const DeviceList *devices = takeTable()->form()->devices;
    for (int row = 0; row < devices->rowCount(); ++row) {
        const QTableWidgetItem *nameItem = devices->item(row, 0);
        const QTableWidgetItem *stateItem = devices->item(row, 1);
        if (!nameItem || !stateItem)
            continue;
        // A device row with no remaining seconds or bytes set passes -1 for that value.
        const QVariant seconds = stateItem->data(DeviceList::kRemainingSecondsRole);
        const QVariant bytes = stateItem->data(DeviceList::kRemainingBytesRole);
        input.devices.append({nameItem->text(), stateItem->data(DeviceList::kStateRole).toString(),
                              nameItem->checkState() == Qt::Checked, seconds.isValid() ? seconds.toLongLong() : -1,
                              bytes.isValid() ? bytes.toLongLong() : -1});
    }
    // Falls back to m_dataDirectory when the options dialog is gone.
    input.dataDirectory = m_options ? m_options->getDataDirectory() : m_dataDirectory;
    // A free-space function set in m_freeSpace is used instead of PrerollCheck::freeBytes.
    input.freeBytes = m_freeSpace ? m_freeSpace(input.dataDirectory) : PrerollCheck::freeBytes(input.dataDirectory);
    input.audioBytesPerSecond = m_recorder ? m_recorder->bytesPerSecond() : 0;
    input.minutes = SettingsKeys::read(*m_settings, SettingsKeys::PrerollMinutes);
    input.deviceMinutes = SettingsKeys::read(*m_settings, SettingsKeys::PrerollDeviceMinutes);
    // Negative settings clamp to 0. The multiplication runs in 64 bits, so 2 gives 2147483648
    // bytes without overflowing an int.
    input.deviceBytes = qint64(qMax(0, SettingsKeys::read(*m_settings, SettingsKeys::PrerollDeviceGigabytes)))
                        * 1024 * 1024 * 1024;
    const QStringList problems = PrerollCheck::problems(input);
    if (problems.isEmpty())
        return true;
    // When refusing, the problems are reported and false is returned without storing them. When
    // only warning, they are kept for doRecord to append to the take.
    const bool refuse = SettingsKeys::read(*m_settings, SettingsKeys::PrerollRefuse);
    for (const QString &problem : problems)
        console()->write((refuse ? tr("Record refused: %1\n") : tr("Warning at Record: %1\n")).arg(problem));
    m_log->write(QStringLiteral("preroll %1 %2\n").arg(refuse ? QStringLiteral("refused") : QStringLiteral("warned"),
                                                     problems.join(QStringLiteral("; "))));
    showNotice((refuse ? tr("Record refused: %1") : tr("Warning: %1")).arg(problems.join(QStringLiteral("; "))));
    if (refuse)
        return false;
    m_prerollProblems = problems;
    return true;
}

void MainWindow::setTakeDeviceRecord(QString takeName, int id, QString record, bool final)
{
    // The take it belongs to: the latest one recorded under that name and id (the record
    // arrives while the take runs, or a few seconds after its stop).
    TakeTreeModel *model = takeTable()->takeModel();
    // Searches from the last row back, so the latest take with that original name and id wins.
    // With no match the row ends at -1 and the take lookup comes back empty.
    int row = model->rowCount() - 1;
    for (; row >= 0; --row) {
        const Take &take = model->takes().at(row);
        if (take.origName == takeName && take.id == id)
            break;
    }
    Take *take = model->take(row);
    // The parse error is not inspected: anything that is not a JSON object is dropped.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(record.toUtf8(), &error);
    if (!take || !document.isObject())
        return;
    // What the wrap check wrote into the record stays when the package hands over a newer one.
    QJsonObject fresh = document.object();
    const QJsonObject old = DeviceRecord::objectOf(take->deviceRecord);
    // The old wrap results are carried over only when the new record has none. Per-device results
    // are matched by name, and devices new to the record get none.
    if (old.contains(QLatin1String("wrap")) && !fresh.contains(QLatin1String("wrap"))) {
        fresh.insert(QLatin1String("wrap"), old.value(QLatin1String("wrap")));
        QHash<QString, QJsonValue> wraps;
        for (const QJsonValue &entry : old.value(QLatin1String("devices")).toArray()) {
            const QJsonObject device = entry.toObject();
            if (device.contains(QLatin1String("wrap")))
                wraps.insert(device.value(QLatin1String("name")).toString(), device.value(QLatin1String("wrap")));
        }
        QJsonArray devices = fresh.value(QLatin1String("devices")).toArray();
        for (qsizetype i = 0; i < devices.size(); ++i) {
            QJsonObject device = devices.at(i).toObject();
            const auto found = wraps.constFind(device.value(QLatin1String("name")).toString());
            if (found != wraps.constEnd() && devices.at(i).isObject()) {
                device.insert(QLatin1String("wrap"), *found);
                devices.replace(i, device);
            }
        }
        fresh.insert(QLatin1String("devices"), devices);
    }
    take->deviceRecord = DeviceRecord::storedForm(fresh);
    model->takeChanged(row);
    // A record that is not final is stored but raises no notice and does not save the working
    // file.
    if (!final)
        return;
    const DeviceRecord account(take->deviceRecord);
    QStringList flagged;
    for (const DeviceRecord::Device &device : account.devices()) {
        if (device.stillRecordingAfterStop)
            flagged << device.name;
    }
    // The still-recording notice takes precedence, so the verdict is shown only when no device
    // kept recording.
    if (!flagged.isEmpty())
        showNotice(tr("Still recording after Stop: %1").arg(flagged.join(QStringLiteral(", "))));
    else if (account.verdict() == QLatin1String("partial") || account.verdict() == QLatin1String("failed"))
        showNotice(tr("Take %1 is %2: %3").arg(takeName, account.verdict(), account.summary()));
    saveTemp();
}

void MainWindow::updateFromPlugins(Device &device)
{
    PluginDevice *native = m_plugins->getDevice(device.pluginId);
    // A device whose plug-in id matches no native device is left as Python reported it.
    if (!native)
        return;
    const char *status = native->status();
    const char *info = native->info();
    // Null status or info pointers count as empty text, and empty info leaves the record's info
    // unchanged.
    WindowLogic::mergeDeviceState(device, QString::fromUtf8(status ? status : ""), QString::fromUtf8(info ? info : ""));
}

// ---- Audio recording requests from Python -----------------------------------------------------

void MainWindow::startAudioRecording(QString folder, QString name)
{
    // An empty data directory is no directory: the file would land wherever the program was
    // started.
    const QString dataDirectory = m_options ? m_options->getDataDirectory() : m_dataDirectory;
    const QDir data(dataDirectory);
    if (dataDirectory.isEmpty() || !data.exists()) {
        console()->write(QStringLiteral("Error recording audio: Data directory does not exist\n"));
        return;
    }
    // The folder and the take name come from a plug-in: the file stays inside the data
    // directory whatever they hold.
    const QString directory = QDir::cleanPath(data.absoluteFilePath(folder));
    const QString filePath = QDir::cleanPath(QDir(directory).absoluteFilePath(name + QLatin1String(".wav")));
    const QString root = QDir::cleanPath(data.absolutePath()) + QLatin1Char('/');
    if (folder.isEmpty() || !directory.startsWith(root) || !filePath.startsWith(directory + QLatin1Char('/'))) {
        console()->write(QStringLiteral("Error recording audio: %1 is outside the data directory\n")
                             .arg(folder + QLatin1Char('/') + name));
        return;
    }
    // mkpath creates any missing parent folders as well.
    if (!QDir(directory).exists() && !QDir().mkpath(directory)) {
        console()->write(QStringLiteral("Error recording audio: Could not create output directory\n"));
        return;
    }
    // The folder is created even when there is no recorder to write into it.
    if (!m_recorder)
        return;
    // The take's metadata is handed over before startRecording.
    m_recorder->setNextTakeIxml(takeIxml());
    const bool started = m_recorder->startRecording(m_recordStartTimecode, folder, filePath);
    // The panel shows recording only if the start succeeded.
    takeTable()->form()->audioPanel->setRecording(started);
}

void MainWindow::stopAudioRecording()
{
    if (m_recorder) {
        // The file's iXML gets the take's notes and select as they are at its stop.
        const IxmlMetadata take = takeIxml();
        m_recorder->updateTakeIxml(take.note, take.circled);
        m_recorder->stopRecording();
    }
    takeTable()->form()->audioPanel->setRecording(false);
}

IxmlMetadata MainWindow::takeIxml() const
{
    IxmlMetadata ixml;
    const ExportOptions options = exportHeader();
    ixml.project = options.project;
    ixml.tape = options.title();
    const QList<Take> &takes = takeTable()->takeModel()->takes();
    const int row = takeTable()->lastRecordedTakeRow();
    // When the row is out of range, the scene and take come from the panel's current shot name and
    // take number instead.
    if (row >= 0 && row < takes.size()) {
        const Take &take = takes.at(row);
        ixml.scene = take.shotName;
        // A take number of 0 or less uses the take name instead.
        ixml.take = take.takeNumber > 0 ? QString::number(take.takeNumber) : take.takeName;
        ixml.note = take.notes;
        const QString select = take.select.trimmed();
        // A blank select, or "--" after trimming, is not circled: " -- " gives false and "1" gives
        // true.
        ixml.circled = !select.isEmpty() && select != QLatin1String("--");
    } else {
        ixml.scene = takeTable()->getShotName();
        ixml.take = QString::number(takeTable()->getTakeNumber());
    }
    return ixml;
}

void MainWindow::onAudioRecordingStarted()
{
    runPython(PythonHooks::audioRecordingStarted());
}

void MainWindow::onAudioRecordingFailed(QString message)
{
    runPython(PythonHooks::audioRecordingFailed(message));
}

void MainWindow::onAudioErrorMessage(QString message)
{
    // An empty message writes nothing to the console but is still passed on, which clears the
    // error shown in the dialog.
    if (!message.isEmpty())
        console()->write(tr("Audio error") + QLatin1String(": ") + message + QLatin1Char('\n'));
    // The empty message clears the error shown there. (After closing, the dialog is gone.)
    if (m_options)
        m_options->setAudioError(message);
}

// ---- Applying the settings --------------------------------------------------------------------

void MainWindow::configChanged()
{
    applyConfig(readConfig());
    // The remote control's settings are applied only after the window's own.
    m_remote->apply();
}

void MainWindow::applyConfig(const WindowLogic::WindowConfig &config)
{
    // The API gets the new settings map and data directory before the take panel is updated.
    m_api->setCurrentConfigValue(WindowLogic::apiSettings(config));
    m_dataDirectory = config.publish.dataDirectory;
    m_api->setDataDirectoryValue(config.publish.dataDirectory);

    TakeTable *table = takeTable();
    table->setSelectOptions(config.selects);
    table->setTakeNameFormat(config.takeFormat);
    table->setRecordDelay(config.recordDelay);
    // An empty bloop file leaves the table's current bloop as it is.
    if (!config.bloopWavA.isEmpty())
        table->setBloopA(config.bloopTimingA, config.bloopWavA);
    if (!config.bloopWavB.isEmpty())
        table->setBloopB(config.bloopTimingB, config.bloopWavB);
    table->setAudioPlayerDelay(config.audioPlayerDelaySeconds);
    table->setAudioPlayerWait(config.audioPlayerWait);
    table->setAudioOutputDevice(config.audioOutputDevice);
    table->setMarkAudioStart(config.markAudioStart);
    shotList()->setFields(config.shotListFields);
    m_workingFile->setWatchSaveFile(config.watchSaveFile);

    // The devices are told of the data directory only when it is set.
    if (!config.publish.dataDirectory.isEmpty())
        sendCommand(QStringLiteral("set_data_directory"), config.publish.dataDirectory);
    saveTemp();
}

void MainWindow::refreshApiSettings()
{
    // Rereads the settings for the API alone, without applying them to the table or the devices.
    m_api->setCurrentConfigValue(WindowLogic::apiSettings(readConfig()));
}

PublishSettings MainWindow::publishSettings() const
{
    PublishSettings settings;
    settings.shotgunUrl = m_options->getShotgunUrl();
    settings.shotgunScript = m_options->getShotgunScript();
    settings.shotgunKey = m_options->getShotgunKey();
    settings.ftrackUrl = m_options->getFTrackUrl();
    settings.ftrackUser = m_options->getFTrackUser();
    settings.ftrackKey = m_options->getFTrackKey();
    settings.dataDirectory = m_options->getDataDirectory();
    return settings;
}

WindowLogic::WindowConfig MainWindow::readConfig() const
{
    WindowLogic::WindowConfig config;
    // Each field comes from the options dialog's getter of the same setting, so the config is a
    // snapshot of the dialog at this moment.
    config.publish = publishSettings();
    config.takeFormat = m_options->getTakeFormat();
    config.selects = m_options->getSelects();
    config.recordDelay = m_options->getRecordDelay();
    config.watchSaveFile = m_options->getWatchSaveFile();
    config.shotListFields = m_options->getShotListFields();
    config.bloopTimingA = m_options->getBloopTimingA();
    config.bloopWavA = m_options->getBloopWavA();
    config.bloopTimingB = m_options->getBloopTimingB();
    config.bloopWavB = m_options->getBloopWavB();
    config.audioPlayerDelaySeconds = m_options->getAudioPlayerDelay();
    config.audioPlayerWait = m_options->getAudioPlayerWait();
    config.markAudioStart = m_options->getMarkAudioStart();
    config.audioOutputDevice = m_options->getAudioOuputDevice();
    return config;
}
