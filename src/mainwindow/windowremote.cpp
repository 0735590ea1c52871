/*
 * Presents the main window's take table, device list, shot list and Python API through the
 * RemoteBackend interface. Each read builds a new JSON object from the widgets and models when it
 * is called. Each action returns an empty Outcome on success, or a Refusal with a status such as
 * 409, 404 or 400 and a translated message. The constructor connects the model and widget signals
 * to the backend's signals, so listeners hear of recording starting and stopping, takes added or
 * changed, device rows changed and timecode health. Take ids come from a TakeIdMap built over the
 * take model.
 */
#include "windowremote.h"

#include "deviceList.h"
#include "mainwindow.h"
#include "python_cmd.h"
#include "shotlist.h"
#include "takeidmap.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"

#include <QJsonArray>
#include <QTableWidgetItem>

WindowRemote::WindowRemote(MainWindow *window, VeskPython *api, QObject *parent)
    : RemoteBackend(parent)
    , m_window(window)
    , m_api(api)
{
    TakeTable *table = window->takeTable();
    TakeTreeModel *model = table->takeModel();
    m_ids = new TakeIdMap(model, this);

    // The name sent is that of the model's last take, or empty when the model holds no takes yet.
    connect(table, &TakeTable::sigRecording, this, [this, table] {
        Q_EMIT recordingChanged(true, table->takeModel()->takes().isEmpty() ? QString()
                                                                            : table->takeModel()->takes().last().takeName);
    });
    // A stop carries no take name.
    connect(table, &TakeTable::stop, this, [this] { Q_EMIT recordingChanged(false, QString()); });
    // Connected after the id map: a new row has its id when it is announced.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        // Rows are turned into JSON only when heard() reports true for takeAdded. Otherwise each
        // insert would build objects that nobody receives.
        if (!heard(&RemoteBackend::takeAdded))
            return;
        // A batch insert of rows 3 to 5 emits takeAdded three times, once per row, in order.
        for (int row = first; row <= last; ++row)
            Q_EMIT takeAdded(takeAt(row));
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                if (!heard(&RemoteBackend::takeChanged))
                    return;
                // The changed columns are ignored: each row in the range is sent again as a whole
                // take.
                for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                    Q_EMIT takeChanged(takeAt(row));
            });
    const DeviceList *devices = table->form()->devices;
    connect(devices->model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // Unlike the take signals, device changes are not gated by heard().
                for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                    Q_EMIT deviceChanged(deviceAt(row));
            });
    connect(api, &VeskPython::timecodeHealthChanged, this, &RemoteBackend::timecodeHealthChanged);
}

QJsonObject WindowRemote::deviceAt(int row) const
{
    const DeviceList *devices = m_window->takeTable()->form()->devices;
    // Column 0 holds the name and the enabled check box, and column 1 holds the state under
    // kStateRole. A missing item gives an empty string, and enabled is then false.
    const QTableWidgetItem *name = devices->item(row, 0);
    const QTableWidgetItem *state = devices->item(row, 1);
    return {{QStringLiteral("name"), name ? name->text() : QString()},
            {QStringLiteral("state"), state ? state->data(DeviceList::kStateRole).toString() : QString()},
            {QStringLiteral("enabled"), name && name->checkState() == Qt::Checked}};
}

QJsonObject WindowRemote::timecodeOf(const QString &source) const
{
    const TakeTable *table = m_window->takeTable();
    // Any source other than "A" reads timecode B.
    const TCValue value = source == QLatin1String("A") ? table->currentTimecodeA() : table->currentTimecodeB();
    // An invalid value gives an empty timecode string, and "valid" still reports false.
    return {{QStringLiteral("timecode"), value.valid ? value.str() : QString()},
            {QStringLiteral("valid"), value.valid},
            {QStringLiteral("state"), m_api->getTimecodeState(source)}};
}

QJsonObject WindowRemote::timecode() const
{
    return {{QStringLiteral("timecodeA"), timecodeOf(QStringLiteral("A"))},
            {QStringLiteral("timecodeB"), timecodeOf(QStringLiteral("B"))}};
}

QJsonObject WindowRemote::state() const
{
    const TakeTable *table = m_window->takeTable();
    QJsonArray devices;
    for (int row = 0; row < table->form()->devices->rowCount(); ++row)
        devices.append(deviceAt(row));
    // "--" comes first and stands for no rating, the same text takeAt sends for an empty select.
    QJsonArray selects{QStringLiteral("--")};
    for (const QString &option : table->selectOptions())
        selects.append(option);
    // Starting from timecode() puts timecodeA and timecodeB at the top level of the state.
    QJsonObject state = timecode();
    state.insert(QStringLiteral("recording"), table->isRecording());
    state.insert(QStringLiteral("takeName"), table->getTakeName());
    state.insert(QStringLiteral("shot"), table->getShotName());
    state.insert(QStringLiteral("takeNumber"), table->getTakeNumber());
    state.insert(QStringLiteral("devices"), devices);
    state.insert(QStringLiteral("workingFile"), m_window->currentFile());
    state.insert(QStringLiteral("selectOptions"), selects);
    state.insert(QStringLiteral("takeCount"), table->takeModel()->rowCount());
    return state;
}

RemoteBackend::Outcome WindowRemote::record()
{
    TakeTable *table = m_window->takeTable();
    // The checks run in this order, so a request made during playback of an existing take name is
    // refused as playback.
    if (table->isRecording())
        return Refusal{409, tr("Already recording.")};
    if (table->isPlaying())
        return Refusal{409, tr("A take is playing back.")};
    const QString name = table->getTakeName();
    if (table->takeExists(name))
        return Refusal{409, tr("Take %1 exists: choose another take number or shot in the window.").arg(name)};
    table->apiRecord();
    // apiRecord() can return without starting, so the state is checked again afterwards.
    if (!table->isRecording())
        return Refusal{409, tr("The recording did not start.")};
    return {};
}

RemoteBackend::Outcome WindowRemote::stop()
{
    TakeTable *table = m_window->takeTable();
    // Stop also ends playback, so it is refused only when neither is running.
    if (!table->isRecording() && !table->isPlaying())
        return Refusal{409, tr("Not recording.")};
    table->apiStop();
    return {};
}

RemoteBackend::Outcome WindowRemote::mark(const QString &name)
{
    TakeTable *table = m_window->takeTable();
    // Marking is allowed during the first recording, before the model has any rows.
    if (table->takeModel()->rowCount() == 0 && !table->isRecording())
        return Refusal{409, tr("There is no take to mark.")};
    table->addMark(name);
    return {};
}

RemoteBackend::Outcome WindowRemote::nextShot()
{
    // Shot navigation has no recording check, unlike setShot.
    m_window->shotList()->nextShot();
    return {};
}

RemoteBackend::Outcome WindowRemote::previousShot()
{
    m_window->shotList()->previousShot();
    return {};
}

RemoteBackend::Outcome WindowRemote::setShot(const QString &shot)
{
    if (m_window->takeTable()->isRecording())
        return Refusal{409, tr("The shot cannot change while recording.")};
    m_window->takeTable()->apiSetShot(shot);
    return {};
}

int WindowRemote::takeCount() const
{
    return m_window->takeTable()->takeModel()->rowCount();
}

QJsonObject WindowRemote::takeAt(int row) const
{
    const QList<Take> &takes = m_window->takeTable()->takeModel()->takes();
    // An out-of-range row gives an empty object rather than failing.
    if (row < 0 || row >= takes.size())
        return {};
    const Take &take = takes.at(row);
    QJsonArray marks;
    // Each mark is a timecode and name pair, sent in the take's own order.
    for (const auto &[timecode, name] : take.marks)
        marks.append(QJsonObject{{QStringLiteral("timecode"), timecode}, {QStringLiteral("name"), name}});
    // "id" is the remote id from the map, while "takeId" is the take's own field.
    return {{QStringLiteral("id"), m_ids->idOfRow(row)},
            {QStringLiteral("takeId"), take.id},
            {QStringLiteral("takeName"), take.takeName},
            {QStringLiteral("shot"), take.shotName},
            {QStringLiteral("takeNumber"), take.takeNumber},
            {QStringLiteral("notes"), take.notes},
            {QStringLiteral("description"), take.description},
            {QStringLiteral("select"), take.select.isEmpty() ? QStringLiteral("--") : take.select},
            {QStringLiteral("start"), take.start.valid ? take.start.str() : QString()},
            {QStringLiteral("end"), take.end.valid ? take.end.str() : QString()},
            {QStringLiteral("marks"), marks}};
}

int WindowRemote::rowOfId(int id) const
{
    return m_ids->rowOfId(id);
}

RemoteBackend::Outcome WindowRemote::editTake(int id, const TakeEdit &edit)
{
    const int row = m_ids->rowOfId(id);
    // The map gives a negative row for an id it does not know.
    if (row < 0)
        return Refusal{404, tr("No such take.")};
    // As the list's own cell edits and Select boxes (and Python's take edits): the model
    // announces it, the panel logs it, the working file is saved.
    const QString refusal = m_window->takeTable()->applyEdit(row, {edit.notes, edit.description, edit.select});
    // applyEdit returns an empty string on success; any other text is its reason, sent back as a
    // 400.
    if (!refusal.isEmpty())
        return Refusal{400, refusal};
    return {};
}
