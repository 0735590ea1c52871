/*
 * The options dialog: a list on the left picks one of nine pages, each built from its own form.
 * Every page is filled from QSettings when the dialog is built, and each field is written back as
 * it is edited, not when the dialog is accepted. The audio, timecode, slate and cloud fields also
 * act on live objects: the recorder gets new device, channel, rate and size choices; the timecode
 * panels emit their source and show readouts and levels the caller pushes in; the cloud client
 * gets credentials and logs in. After construction, populate() refills the lists that follow
 * devices, screens and the cloud client, with m_populating set so that saveUnlessPopulating writes
 * nothing while this runs. Secrets can arrive later through SecretStore, and showSecrets() then
 * finishes filling fields and logging in.
 */
#include "optionsdialog.h"

#include "audioDeviceUtil.h"
#include "audioRecorder.h"
#include "audiokeys.h"
#include "audiolevelwidget.h"
#include "companyComboBox.h"
#include "dialogstyle.h"
#include "projectComboBox.h"
#include "remoteserver.h"
#include "s3credentials.h"
#include "secretstore.h"
#include "settingskeys.h"
#include "timecodeHealthView.h"
#include "veskcapture.h"

#include "ui_optionsaudiodevice.h"
#include "ui_optionsaudioplayer.h"
#include "ui_optionsdialog.h"
#include "ui_optionsftrack.h"
#include "ui_optionsgeneral.h"
#include "ui_optionsshotgrid.h"
#include "ui_optionsremote.h"
#include "ui_optionsslate.h"
#include "ui_optionstimecode.h"
#include "ui_optionsveskcapture.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>

#include <array>

namespace {

// The source lists' item texts are stored in the settings as they are: never translated.
constexpr char kPcClock[] = "PC Clock";
// Second fixed entry of each timecode source list. It is stored by its text, like the other
// entries.
constexpr char kDeviceSource[] = "Device";
// populateTimecodeCombos replaces %0 with the one-based channel number, so zero-based channel 0 is
// listed as "Audio Channel 1".
constexpr char kAudioChannel[] = "Audio Channel %0";
// Item-data roles on every timecode list entry. The first holds the source kind; the second holds
// the zero-based channel, or -1 for the clock and device entries.
constexpr int kKindRole = Qt::UserRole;
constexpr int kChannelRole = Qt::UserRole + 1;

// refreshTimecode puts a readout into the idle look and setTimecode switches it to the running
// look. The running flag in the panel makes the switch happen once per run.
constexpr char kReadoutIdleStyle[] = "border: 1px solid #000; color: #555";
constexpr char kReadoutRunningStyle[] = "border: 1px solid #000";
// Shown by refreshTimecode until the next setTimecode call brings a real value.
constexpr char kZeroTimecode[] = "00:00:00:00";

// Text of the float entry in the sample-size list. sampleSizeText maps QAudioFormat::Float to it,
// and onAudioSizeChanged maps it back to code 0.
constexpr char kFloatSize[] = "float";
// First entry of the screen list. getSlateScreen returns an empty string while this entry, or no
// entry, is current.
constexpr char kNoScreen[] = "None";

// How often the device lists are compared with the platform's while the dialog is shown.
constexpr int kDevicePollMs = 1000;

// Rates offered when the input device can take them.
constexpr std::array<int, 2> kSampleRates{44100, 48000};

// The program's dialog look (DialogStyle), with the pages' own backgrounds and the error line.
const QString kDialogStyle = QLatin1String(DialogStyle::kSheet)
    + QLatin1String("QWidget#widget, QWidget#OptionsGeneral, QWidget#OptionsAudioDevice, "
                    "QWidget#OptionsAudioPlayer, QWidget#OptionsTimecode, QWidget#OptionsVeskCapture, "
                    "QWidget#OptionsShotgrid, QWidget#OptionsFTrack, QWidget#OptionsSlate, QWidget#OptionsRemote "
                    "{ background: #262626; }"
                    "QLabel#labelError { color: #ff6b6b; }"
                    // The timecode details scroll on the panel's own background.
                    "QScrollArea#scrollAreaHealth, QScrollArea#scrollAreaHealth > QWidget > QWidget "
                    "{ background: #262626; }");

// Turns a QAudioFormat sample format into the text of its entry in the size list, so selectText
// can show the recorder's size. Any other format gives an empty string, which matches no entry, so
// the list stays on its current entry.
QString sampleSizeText(int qtSampleFormat)
{
    switch (qtSampleFormat) {
    case QAudioFormat::UInt8:
        return QStringLiteral("8");
    case QAudioFormat::Int16:
        return QStringLiteral("16");
    case QAudioFormat::Int32:
        return QStringLiteral("32");
    case QAudioFormat::Float:
        return QLatin1String(kFloatSize);
    default:
        return {};
    }
}

// The file at `text`, else the file of that name in the program's folder, else nothing.
QString resolveFile(const QString &text)
{
    // An empty field resolves to nothing instead of being tested as a path.
    if (text.isEmpty())
        return {};
    // A path that already names a file, absolute or relative to the working folder, is returned
    // unchanged.
    if (QFileInfo(text).isFile())
        return text;
    // A bare name such as "bloop.wav" is then looked up in the executable's folder. In that case
    // the absolute path is returned, so callers do not depend on the working folder.
    const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()), text);
    if (beside.isFile())
        return beside.absoluteFilePath();
    return {};
}

// Matches the whole text, case-sensitively, which is the QComboBox::findText default. A text that
// is not listed leaves the current entry alone, so stored values that are no longer offered do no
// harm. The list's change signals fire unless the caller has blocked them.
void selectText(QComboBox *list, const QString &text)
{
    const int index = list->findText(text);
    if (index >= 0)
        list->setCurrentIndex(index);
}

} // namespace

// When no SecretStore is passed in, the dialog creates its own on the same settings and parents it
// to itself. The folder chooser and the warning box are kept as function members and called
// through browseFolder and takeFormatChange.
OptionsDialog::OptionsDialog(QSettings *settings, VeskCapture *veskCapture, AudioRecorder *recorder,
                             QWidget *parent, SecretStore *secrets)
    : QDialog(parent)
    , m_settings(settings)
    , m_veskCapture(veskCapture)
    , m_recorder(recorder)
    , m_secrets(secrets ? secrets : new SecretStore(settings, QStringLiteral("VeskCapture"), this))
    , m_ui(std::make_unique<Ui::OptionsDialog>())
    , m_mediaDevices(new QMediaDevices(this))
    , m_devicePoll(new QTimer(this))
    , m_chooseFolder([](QWidget *owner, const QString &title, const QString &start) {
        // Returns an empty string when the operator cancels. doBrowse and doBrowseRoot treat that
        // as "no change".
        return QFileDialog::getExistingDirectory(owner, title, start);
    })
    , m_warn([](QWidget *owner, const QString &title, const QString &text) {
        QMessageBox::warning(owner, title, text, QMessageBox::Ok);
    })
{
    // Must come before buildPanels, because the pages are added to the layout of m_ui->widget,
    // which setupUi creates.
    m_ui->setupUi(this);
    setStyleSheet(kDialogStyle);
    buildPanels();
    // Runs before any connect* call. Filling the fields therefore fires no save handlers and
    // leaves the store as it was read.
    loadFields();

    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->listWidget, &QListWidget::currentRowChanged, this, &OptionsDialog::selectPanel);
    connectGeneral();
    connectAudio();
    connectAudioPlayer();
    connectTimecode();
    connectCloud();
    connectPublishing();
    connectSlate();
    connectRemote();
    // The platform's device-change signals and the one-second poll both lead to
    // populateAudioDevices. The poll only catches a change when the listed names differ.
    connect(m_mediaDevices, &QMediaDevices::audioInputsChanged, this, &OptionsDialog::populateAudioDevices);
    connect(m_mediaDevices, &QMediaDevices::audioOutputsChanged, this, &OptionsDialog::populateAudioDevices);
    // Only the interval is set here. showEvent starts the timer and hideEvent stops it.
    m_devicePoll->setInterval(kDevicePollMs);
    connect(m_devicePoll, &QTimer::timeout, this, &OptionsDialog::checkAudioDevices);

    // The enable box sets which cloud fields can be used. No log-in yet: e-mail and password
    // are filled by populate(), which logs in when both are known.
    {
        // Blocked so that setting the stored state does not run updateVeskEnabled. That handler
        // would save the value again and start a login before populate() has filled e-mail and
        // password.
        const QSignalBlocker blocker(m_cloud->checkBoxEnable);
        m_cloud->checkBoxEnable->setChecked(SettingsKeys::read(*m_settings, SettingsKeys::VeskCaptureEnabled));
    }
    enableCloudFields(m_cloud->checkBoxEnable->isChecked());
    m_cloud->comboBoxCompany->setVeskCapture(m_veskCapture);
    m_cloud->comboBoxVeskProject->setVeskCapture(m_veskCapture);
    m_cloud->labelVeskFeedback->clear();

    // Puts both readouts into the idle look and emits each panel's source signal with whatever the
    // lists show at this point.
    refreshTimecode(m_timecodeA);
    refreshTimecode(m_timecodeB);

    // A stored row outside the page range falls back to the first page. For example, 12 with nine
    // pages gives row 0.
    int row = SettingsKeys::read(*m_settings, SettingsKeys::CurrentSettingsPanel);
    if (row < 0 || row >= m_pages.size())
        row = 0;
    // setCurrentRow only emits currentRowChanged when the row actually changes. The explicit
    // selectPanel call makes sure the page is shown even when the list already had this row.
    m_ui->listWidget->setCurrentRow(row);
    selectPanel(row);

    // Connected before load(), so a load that finishes later still reaches showSecrets. The
    // isLoaded check covers a store that is already loaded by the time load() returns.
    connect(m_secrets, &SecretStore::loaded, this, &OptionsDialog::showSecrets);
    m_secrets->load();
    if (m_secrets->isLoaded())
        showSecrets();
}

OptionsDialog::~OptionsDialog() = default;

// Creates one page widget per form, in list order. m_pages[i] is the page for list row i, which is
// the index selectPanel relies on.
void OptionsDialog::buildPanels()
{
    // Each form's unique_ptr takes ownership of the new Ui object. The page widget is parented to
    // m_ui->widget and stays hidden until selectPanel shows it.
    auto addPage = [this](auto &form, auto made) {
        auto *page = new QWidget(m_ui->widget);
        form.reset(made);
        form->setupUi(page);
        m_ui->widget->layout()->addWidget(page);
        page->hide();
        m_pages.append(page);
    };
    // In the order of the list.
    addPage(m_general, new Ui::OptionsGeneral);
    addPage(m_audioDevice, new Ui::OptionsAudioDevice);
    addPage(m_audioPlayer, new Ui::OptionsAudioPlayer);
    addPage(m_timecode, new Ui::OptionsTimecode);
    addPage(m_cloud, new Ui::OptionsVeskCapture);
    addPage(m_shotgrid, new Ui::OptionsShotgrid);
    addPage(m_ftrack, new Ui::OptionsFTrack);
    addPage(m_slate, new Ui::OptionsSlate);
    addPage(m_remote, new Ui::OptionsRemote);

    // Groups each timecode panel's widgets with its settings keys and the signal refreshTimecode
    // emits. Panel B uses the Alt source key. Both need the timecode form, so this comes after its
    // page is built.
    m_timecodeA = {m_timecode->groupBoxTimecodeA, m_timecode->comboBoxTimecodeA, m_timecode->audioLevelA,
                   m_timecode->labelTimecodeA,   SettingsKeys::TimecodeAEnable.name,
                   SettingsKeys::TimecodeAudioSource.name, &OptionsDialog::timecodeASourceChanged};
    m_timecodeB = {m_timecode->groupBoxTimecodeB, m_timecode->comboBoxTimecodeB, m_timecode->audioLevelB,
                   m_timecode->labelTimecodeB,   SettingsKeys::TimecodeBEnable.name,
                   SettingsKeys::TimecodeAudioSourceAlt.name, &OptionsDialog::timecodeBSourceChanged};
}

// Every field from the store. The lists that follow devices, screens and the cloud client are
// filled by populate().
void OptionsDialog::loadFields()
{
    using namespace SettingsKeys;
    const QSettings &settings = *m_settings;

    // Plain copies from the store. Nothing is connected yet, so none of these setters writes back.
    m_general->lineEditDataDir->setText(read(settings, DataDir));
    m_general->lineEditTakeFormat->setText(read(settings, TakeFormat));
    // The tooltip shows the default format, the same text takeFormatChange restores when the field
    // is left empty.
    m_general->lineEditTakeFormat->setToolTip(tr("eg: %1").arg(TakeFormat.defaultValue));
    m_general->checkBoxWatchSaveFile->setChecked(read(settings, WatchSaveFile));
    m_general->lineEditSelects->setText(read(settings, TakeSelects));
    m_general->lineEditRecordDelay->setText(read(settings, RecordDelay));
    m_general->lineEditShotListFields->setText(read(settings, ShotListFields));
    m_general->checkBoxPrerollRefuse->setChecked(read(settings, PrerollRefuse));
    // QSpinBox::setValue clamps a stored value to the box's range.
    m_general->spinBoxPrerollMinutes->setValue(read(settings, PrerollMinutes));
    m_general->spinBoxPrerollDeviceMinutes->setValue(read(settings, PrerollDeviceMinutes));
    m_general->spinBoxPrerollDeviceGigabytes->setValue(read(settings, PrerollDeviceGigabytes));

    m_audioPlayer->lineEditBloopWavA->setText(read(settings, BloopWav));
    m_audioPlayer->lineEditBloopWavB->setText(read(settings, BloopWavB));
    m_audioPlayer->checkBoxBloopStartA->setChecked(read(settings, BloopStart));
    m_audioPlayer->checkBoxBloop1A->setChecked(read(settings, Bloop1));
    m_audioPlayer->checkBoxBloop2A->setChecked(read(settings, Bloop2));
    m_audioPlayer->checkBoxBloop3A->setChecked(read(settings, Bloop3));
    m_audioPlayer->checkBoxBloopEndA->setChecked(read(settings, BloopEnd));
    m_audioPlayer->checkBoxBloopStartB->setChecked(read(settings, BloopStartB));
    m_audioPlayer->checkBoxBloop1B->setChecked(read(settings, Bloop1B));
    m_audioPlayer->checkBoxBloop2B->setChecked(read(settings, Bloop2B));
    m_audioPlayer->checkBoxBloop3B->setChecked(read(settings, Bloop3B));
    m_audioPlayer->checkBoxBloopEndB->setChecked(read(settings, BloopEndB));
    // The shortest form of up to six significant digits.
    m_audioPlayer->lineEditAudioDelay->setText(QString::number(read(settings, AudioPlayerDelay), 'g', 6));
    m_audioPlayer->checkBoxMarkAudio->setChecked(read(settings, MarkAudio));
    m_audioPlayer->checkBoxAudioWait->setChecked(read(settings, AudioPlayerWait));

    // The group boxes' toggled handlers are not connected yet, so nothing is saved or emitted
    // here. The constructor's refreshTimecode calls report the resulting state.
    m_timecode->groupBoxTimecodeA->setChecked(read(settings, TimecodeAEnable));
    m_timecode->groupBoxTimecodeB->setChecked(read(settings, TimecodeBEnable));

    m_cloud->lineEditEmail->setText(read(settings, Email));

    m_shotgrid->lineEditShotgunUrl->setText(read(settings, ShotgunUrl));
    m_shotgrid->lineEditShotgunScript->setText(read(settings, ShotgunScript));
    m_ftrack->lineEditSite->setText(read(settings, FTrackUrl));
    m_ftrack->lineEditUser->setText(read(settings, FTrackUser));

    m_slate->checkBoxSlateTimecode->setChecked(read(settings, SlateTimecodeEnabled));
    m_slate->checkBoxSlateTake->setChecked(read(settings, SlateTakeEnabled));
    m_slate->lineEditSlateText1->setText(read(settings, SlateText1));
    m_slate->lineEditSlateText2->setText(read(settings, SlateText2));
    // Lists every font family the font database knows on this computer.
    m_slate->comboBoxSlateFont->addItems(QFontDatabase::families());
    const QString family = read(settings, SlateFont);
    // A stored family this computer lacks stays chosen: the slate substitutes a font for it,
    // and the setting is kept for the stage computer that has it.
    if (m_slate->comboBoxSlateFont->findText(family) < 0)
        m_slate->comboBoxSlateFont->insertItem(0, family);
    // Selected while the font list's signals are still unconnected, so slateFontChanged does not
    // run.
    selectText(m_slate->comboBoxSlateFont, family);
    // Fills the style list for the stored family and picks the stored style when that family has
    // it.
    fillSlateStyles(family, read(settings, SlateFontStyle));
    // Also called from populate(), so screens plugged in since construction appear when the dialog
    // is opened.
    populateScreens();
}

// Writes at once, whether or not populate() is running. It is used by handlers whose widgets
// populate() does not refill.
void OptionsDialog::save(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
}

// Does nothing while populate() runs, so selections made while refilling lists do not overwrite
// the stored choices. Device refills from the poll run with the flag clear and do save.
void OptionsDialog::saveUnlessPopulating(const QString &key, const QVariant &value)
{
    if (!m_populating)
        m_settings->setValue(key, value);
}

// Both browse buttons share this title.
QString OptionsDialog::browseFolder(const QString &start)
{
    return m_chooseFolder(this, tr("Capture Dir"), start);
}

// Rows outside the page range are ignored; currentRowChanged sends -1, for example, when the list
// has no current row.
void OptionsDialog::selectPanel(int row)
{
    if (row < 0 || row >= m_pages.size())
        return;
    // Only the previously shown page is hidden. m_currentPage below 0 means no page has been shown
    // yet, and reselecting the same row just shows it again.
    if (m_currentPage >= 0 && m_currentPage != row)
        m_pages[m_currentPage]->hide();
    m_pages[row]->show();
    m_currentPage = row;
    // Stored so the dialog reopens on the same page.
    save(SettingsKeys::CurrentSettingsPanel.name, row);
}

// ---- General

void OptionsDialog::connectGeneral()
{
    using namespace SettingsKeys;
    // Opens the folder chooser on the current data folder.
    connect(m_general->pushButtonBrowse, &QPushButton::clicked, this, &OptionsDialog::doBrowse);
    // Checked on editingFinished, not on every keystroke, so the field can be emptied while typing
    // a new format.
    connect(m_general->lineEditTakeFormat, &QLineEdit::editingFinished, this, &OptionsDialog::takeFormatChange);
    // Plain line edits and check boxes save immediately with save().
    connect(m_general->checkBoxWatchSaveFile, &QCheckBox::toggled, this,
            [this](bool on) { save(WatchSaveFile.name, on); });
    connect(m_general->lineEditSelects, &QLineEdit::editingFinished, this,
            [this] { save(TakeSelects.name, m_general->lineEditSelects->text()); });
    connect(m_general->lineEditRecordDelay, &QLineEdit::editingFinished, this,
            [this] { save(RecordDelay.name, m_general->lineEditRecordDelay->text()); });
    connect(m_general->lineEditShotListFields, &QLineEdit::editingFinished, this,
            [this] { save(ShotListFields.name, m_general->lineEditShotListFields->text()); });
    // The preroll fields go through saveUnlessPopulating, like the data folder and take format.
    connect(m_general->checkBoxPrerollRefuse, &QCheckBox::toggled, this,
            [this](bool on) { saveUnlessPopulating(PrerollRefuse.name, on); });
    for (auto [box, key] : {std::pair{m_general->spinBoxPrerollMinutes, PrerollMinutes.name},
                            std::pair{m_general->spinBoxPrerollDeviceMinutes, PrerollDeviceMinutes.name},
                            std::pair{m_general->spinBoxPrerollDeviceGigabytes, PrerollDeviceGigabytes.name}}) {
        // The init-capture copies key into the lambda, because a structured binding cannot be
        // captured directly before C++20.
        connect(box, &QSpinBox::valueChanged, this, [this, key = key](int value) { saveUnlessPopulating(key, value); });
    }
}

void OptionsDialog::doBrowse()
{
    // The chooser opens on the folder currently in the field. A cancelled dialog returns an empty
    // string, which leaves both the field and the store untouched.
    const QString folder = browseFolder(m_general->lineEditDataDir->text());
    if (folder.isEmpty())
        return;
    m_general->lineEditDataDir->setText(folder);
    saveUnlessPopulating(SettingsKeys::DataDir.name, folder);
}

// Leaving the field empty shows a warning naming the default format. The default is then put back
// into the field and saved, so the store never receives an empty take format from here.
void OptionsDialog::takeFormatChange()
{
    const QLatin1String fallback = SettingsKeys::TakeFormat.defaultValue;
    if (m_general->lineEditTakeFormat->text().isEmpty()) {
        m_warn(this, tr("Error"),
               tr("The take name need to be set, using") + QStringLiteral(": %1").arg(fallback));
        m_general->lineEditTakeFormat->setText(fallback);
    }
    saveUnlessPopulating(SettingsKeys::TakeFormat.name, m_general->lineEditTakeFormat->text());
}

QString OptionsDialog::getDataDirectory() const
{
    return m_general->lineEditDataDir->text();
}

// Updates both the field and the store, unless populate() is running.
void OptionsDialog::setDataDirectory(const QString &directory)
{
    m_general->lineEditDataDir->setText(directory);
    saveUnlessPopulating(SettingsKeys::DataDir.name, directory);
}

QString OptionsDialog::getTakeFormat() const
{
    return m_general->lineEditTakeFormat->text();
}

// Changes the field without writing the store.
void OptionsDialog::setTakeNameFormat(const QString &format)
{
    m_general->lineEditTakeFormat->setText(format);
}

// Splits on commas and trims each part. For example, "a, b ,c" gives ["a", "b", "c"]; an empty
// field gives a list with one empty string.
QStringList OptionsDialog::getSelects() const
{
    QStringList selects = m_general->lineEditSelects->text().split(QLatin1Char(','));
    for (QString &select : selects)
        select = select.trimmed();
    return selects;
}

// Parses the field as a decimal integer. "5" gives 5, while "5s" or an empty field gives 0.
int OptionsDialog::getRecordDelay() const
{
    bool ok = false;
    const int seconds = m_general->lineEditRecordDelay->text().toInt(&ok, 10);
    return ok ? seconds : 0;
}

bool OptionsDialog::getWatchSaveFile() const
{
    return m_general->checkBoxWatchSaveFile->isChecked();
}

QString OptionsDialog::getShotListFields() const
{
    return m_general->lineEditShotListFields->text();
}

// ---- Audio device

void OptionsDialog::connectAudio()
{
    // All five lists report by their text. Every refill below blocks these signals, so only
    // selections made by the operator or by populateAudioDevices reach the handlers.
    connect(m_audioDevice->comboBoxAudioInterface, &QComboBox::currentTextChanged, this,
            &OptionsDialog::onAudioDeviceChanged);
    connect(m_audioDevice->comboBoxAudioChannels, &QComboBox::currentTextChanged, this,
            &OptionsDialog::onAudioChannelsChanged);
    connect(m_audioDevice->comboBoxAudioRate, &QComboBox::currentTextChanged, this,
            &OptionsDialog::onAudioRateChanged);
    connect(m_audioDevice->comboBoxAudioSize, &QComboBox::currentTextChanged, this,
            &OptionsDialog::onAudioSizeChanged);
    connect(m_audioDevice->comboBoxAudioOutDevice, &QComboBox::currentTextChanged, this,
            &OptionsDialog::onAudioOutputChanged);
}

// Keeps the name lists it shows, so checkAudioDevices can tell later whether the platform's
// devices changed.
void OptionsDialog::populateAudioDevices()
{
    m_listedInputs = VeskUtil::audioInputDevices();
    m_listedOutputs = VeskUtil::audioOutputDevices();
    QComboBox *inputs = m_audioDevice->comboBoxAudioInterface;
    {
        // Blocked so that clearing and refilling does not run onAudioDeviceChanged for each
        // passing entry.
        const QSignalBlocker blocker(inputs);
        inputs->clear();
        // Entry 0 is the "no device" item, so a real device always has an index of 1 or more.
        inputs->addItem(QLatin1String(AudioKeys::NoDevice));
        inputs->addItems(m_listedInputs);
    }
    // Selecting the recorder's device runs the input handler: the lists below, the recorder
    // and the take panel follow.
    const QString device = m_recorder->getDeviceName();
    const int index = inputs->findText(device);
    // After the blocked refill, the list is on entry 0. Selecting index 1 or more therefore always
    // emits the change signal, and the handler refills the dependent lists.
    if (index > 0) {
        inputs->setCurrentIndex(index);
    } else {
        // "---", or a device that is gone: the list stays on "---" and the recorder keeps its
        // choice (it reports the missing device itself), so the device is used again when it
        // comes back.
        if (device != QLatin1String(AudioKeys::NoDevice) && !device.isEmpty())
            m_recorderDeviceMissing = true;
        // Does by hand what the handler would do for the lists, without telling the recorder or
        // saving anything.
        populateAudioChannels(inputs->currentText());
        populateTimecodeCombos();
    }

    QComboBox *outputs = m_audioDevice->comboBoxAudioOutDevice;
    {
        const QSignalBlocker blocker(outputs);
        outputs->clear();
        // Entry 0 is the default output. It is shown under a translated label and stored as an
        // empty name.
        outputs->addItem(tr("--- default ---"));
        outputs->addItems(m_listedOutputs);
    }
    // An empty stored name, or one no longer listed, leaves the list on the default entry. The
    // blocker has gone out of scope, so a matching selection runs onAudioOutputChanged.
    const QString output = SettingsKeys::read(*m_settings, SettingsKeys::AudioOutputDevice);
    if (!output.isEmpty())
        selectText(outputs, output);
}

// QStringList comparison also counts order, so a change in device order alone triggers a refill.
void OptionsDialog::checkAudioDevices()
{
    if (VeskUtil::audioInputDevices() != m_listedInputs || VeskUtil::audioOutputDevices() != m_listedOutputs)
        populateAudioDevices();
}

// The device poll runs only while the dialog is visible.
void OptionsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_devicePoll->start();
}

void OptionsDialog::hideEvent(QHideEvent *event)
{
    // Stopped before the base handler runs, so no poll fires on a hidden dialog.
    m_devicePoll->stop();
    QDialog::hideEvent(event);
}

// All three lists stay blocked until the function returns. A refill therefore changes neither the
// recorder nor the store; only the device handler acts on the result.
void OptionsDialog::populateAudioChannels(QString device)
{
    QComboBox *channels = m_audioDevice->comboBoxAudioChannels;
    QComboBox *rates = m_audioDevice->comboBoxAudioRate;
    QComboBox *sizes = m_audioDevice->comboBoxAudioSize;
    const QSignalBlocker channelsBlocker(channels);
    const QSignalBlocker ratesBlocker(rates);
    const QSignalBlocker sizesBlocker(sizes);
    channels->clear();
    rates->clear();
    sizes->clear();

    // "---" or a device that is gone gives a null device. All three lists are then left empty, and
    // shownChannelCount returns -1.
    const QAudioDevice input = VeskUtil::audioInputDevice(device);
    if (input.isNull())
        return;

    // One entry for every count the device supports. For example, a device with a minimum of 1 and
    // a maximum of 2 channels gets "1" and "2".
    for (int count = input.minimumChannelCount(); count <= input.maximumChannelCount(); ++count)
        channels->addItem(QString::number(count));
    const QString channelsKey = SettingsKeys::deviceChannelsKey(device);
    // A count saved for this device wins. Otherwise, for the recorder's own device, the general
    // channel count is used. Otherwise the list stays on its first entry.
    if (m_settings->contains(channelsKey))
        selectText(channels, m_settings->value(channelsKey).toString());
    else if (device == m_recorder->getDeviceName())
        // Never chosen here: the count the recorder uses for it, not the list's first entry.
        selectText(channels, QString::number(SettingsKeys::read(*m_settings, SettingsKeys::AudioChannels)));

    // Only the standard rates that fall inside the device's range are offered. A device limited to
    // 44100 gets just "44100", and a stored 48000 then matches nothing.
    for (const int rate : kSampleRates) {
        if (rate >= input.minimumSampleRate() && rate <= input.maximumSampleRate())
            rates->addItem(QString::number(rate));
    }
    selectText(rates, m_settings->value(SettingsKeys::deviceRateKey(device), SettingsKeys::DeviceRateDefault)
                          .toString());

    sizes->addItems({QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("32"), QLatin1String(kFloatSize)});
    // The size list shows what the recorder currently uses, not a per-device setting. Size changes
    // are not stored by this dialog.
    selectText(sizes, sampleSizeText(m_recorder->getSampleSize()));
}

namespace {
// The number shown in the channel list; -1 when it shows none.
int shownChannelCount(const QComboBox *channels)
{
    // Returns -1 for an empty list or a non-numeric entry. populateTimecodeCombos treats that as
    // zero channels.
    bool ok = false;
    const int count = channels->currentText().toInt(&ok);
    return ok ? count : -1;
}
} // namespace

void OptionsDialog::onAudioDeviceChanged(QString device)
{
    // Device lists and timecode lists are refilled before the shown channel count is read, so the
    // count belongs to the new device.
    saveUnlessPopulating(SettingsKeys::AudioDevice.name, device);
    populateAudioChannels(device);
    populateTimecodeCombos();
    // For example: the recorder already uses this device, both the stored and the shown count are
    // 2, and the device is not flagged missing. The recorder is then left alone.
    const int channels = shownChannelCount(m_audioDevice->comboBoxAudioChannels);
    // Refilling the lists (opening the dialog, another device plugged in) selects the device
    // the recorder already listens to: restarting its input then would cut a gap into a take
    // being recorded. It is told only what changes for it, or that its device is back.
    if (device != m_recorder->getDeviceName()
        || channels != SettingsKeys::read(*m_settings, SettingsKeys::AudioChannels) || m_recorderDeviceMissing) {
        // Cleared because the recorder is now being given the device again.
        m_recorderDeviceMissing = false;
        m_recorder->setInputDevice(device, channels);
    }
    // Emitted on every selection, including a refill that reselects the same device.
    Q_EMIT audioDeviceChanged(device);
}

// Stored under the recorder's device. When the device handler runs, the recorder has already been
// given the listed device, so this is the one the lists describe.
void OptionsDialog::onAudioChannelsChanged(QString channels)
{
    Q_UNUSED(channels);
    const QString device = m_recorder->getDeviceName();
    saveUnlessPopulating(SettingsKeys::deviceChannelsKey(device), m_audioDevice->comboBoxAudioChannels->currentText());
    m_recorder->setInputDevice(device, shownChannelCount(m_audioDevice->comboBoxAudioChannels));
    // The timecode lists offer one entry per channel, so they follow the new count.
    populateTimecodeCombos();
}

void OptionsDialog::onAudioRateChanged(QString rate)
{
    // Stored per device, like the channel count, and under the recorder's device for the same
    // reason.
    saveUnlessPopulating(SettingsKeys::deviceRateKey(m_recorder->getDeviceName()), rate);
    m_recorder->setSampleRate(rate.toInt());
}

void OptionsDialog::onAudioSizeChanged(QString size)
{
    // "float" is code 0.
    m_recorder->setSampleSize(size == QLatin1String(kFloatSize) ? 0 : size.toInt());
}

void OptionsDialog::onAudioOutputChanged(QString device)
{
    // The passed text is not used: getAudioOuputDevice decides by index, so the translated default
    // label is never stored.
    Q_UNUSED(device);
    // The first entry is the default output, stored as the empty name.
    saveUnlessPopulating(SettingsKeys::AudioOutputDevice.name, getAudioOuputDevice());
}

QString OptionsDialog::getAudioOuputDevice() const
{
    const QComboBox *outputs = m_audioDevice->comboBoxAudioOutDevice;
    // Index 0 is the default entry, and -1 means an empty list. Both give an empty string.
    return outputs->currentIndex() <= 0 ? QString() : outputs->currentText();
}

void OptionsDialog::setAudioError(const QString &message)
{
    m_audioDevice->labelError->setText(message);
}

// ---- Audio player

void OptionsDialog::connectAudioPlayer()
{
    using namespace SettingsKeys;
    // The raw form pointer is captured by the lambdas below. The form is owned by m_audioPlayer
    // for the dialog's whole lifetime.
    Ui::OptionsAudioPlayer *ui = m_audioPlayer.get();
    connect(ui->lineEditBloopWavA, &QLineEdit::editingFinished, this,
            [this, ui] { save(BloopWav.name, ui->lineEditBloopWavA->text()); });
    connect(ui->lineEditBloopWavB, &QLineEdit::editingFinished, this,
            [this, ui] { save(BloopWavB.name, ui->lineEditBloopWavB->text()); });

    // Each event belongs to at most one bloop: ticking it for one unticks it for the other,
    // whose own handler then saves that.
    struct Event
    {
        QCheckBox *a;
        QCheckBox *b;
        QLatin1String keyA;
        QLatin1String keyB;
    };
    const std::array<Event, 5> events{{
        {ui->checkBoxBloopStartA, ui->checkBoxBloopStartB, BloopStart.name, BloopStartB.name},
        {ui->checkBoxBloop1A, ui->checkBoxBloop1B, Bloop1.name, Bloop1B.name},
        {ui->checkBoxBloop2A, ui->checkBoxBloop2B, Bloop2.name, Bloop2B.name},
        {ui->checkBoxBloop3A, ui->checkBoxBloop3B, Bloop3.name, Bloop3B.name},
        {ui->checkBoxBloopEndA, ui->checkBoxBloopEndB, BloopEnd.name, BloopEndB.name},
    }};
    for (const Event &event : events) {
        // Only a tick unticks the partner, so each chain ends after one step. For example, ticking
        // Bloop1A while Bloop1B is ticked saves Bloop1 as true; unticking B then saves Bloop1B as
        // false.
        const auto link = [this](QCheckBox *box, QCheckBox *other, QLatin1String key) {
            connect(box, &QCheckBox::toggled, this, [this, other, key](bool on) {
                save(key, on);
                if (on)
                    other->setChecked(false);
            });
        };
        link(event.a, event.b, event.keyA);
        link(event.b, event.a, event.keyB);
    }

    // Saved on each keystroke that still parses. A half-typed text such as "-" fails to parse,
    // which keeps the last good value in the store.
    connect(ui->lineEditAudioDelay, &QLineEdit::textChanged, this, [this](const QString &text) {
        bool ok = false;
        const float seconds = text.toFloat(&ok);
        if (ok)
            save(AudioPlayerDelay.name, seconds);
    });
    connect(ui->checkBoxMarkAudio, &QCheckBox::toggled, this, [this](bool on) { save(MarkAudio.name, on); });
    connect(ui->checkBoxAudioWait, &QCheckBox::toggled, this, [this](bool on) { save(AudioPlayerWait.name, on); });
}

QString OptionsDialog::getBloopWavA() const
{
    // Returns an empty string when neither the text nor the executable's folder holds such a file.
    return resolveFile(m_audioPlayer->lineEditBloopWavA->text());
}

QString OptionsDialog::getBloopWavB() const
{
    return resolveFile(m_audioPlayer->lineEditBloopWavB->text());
}

namespace {
// ORs one flag per ticked box. For example, Start and End ticked give BloopEventStart |
// BloopEventEnd, and nothing ticked gives 0.
int eventBits(QCheckBox *start, QCheckBox *one, QCheckBox *two, QCheckBox *three, QCheckBox *end)
{
    int bits = 0;
    if (start->isChecked())
        bits |= OptionsDialog::BloopEventStart;
    if (one->isChecked())
        bits |= OptionsDialog::BloopEventOneSecond;
    if (two->isChecked())
        bits |= OptionsDialog::BloopEventTwoSeconds;
    if (three->isChecked())
        bits |= OptionsDialog::BloopEventThreeSeconds;
    if (end->isChecked())
        bits |= OptionsDialog::BloopEventEnd;
    return bits;
}
} // namespace

int OptionsDialog::getBloopTimingA() const
{
    const Ui::OptionsAudioPlayer *ui = m_audioPlayer.get();
    return eventBits(ui->checkBoxBloopStartA, ui->checkBoxBloop1A, ui->checkBoxBloop2A, ui->checkBoxBloop3A,
                     ui->checkBoxBloopEndA);
}

int OptionsDialog::getBloopTimingB() const
{
    const Ui::OptionsAudioPlayer *ui = m_audioPlayer.get();
    return eventBits(ui->checkBoxBloopStartB, ui->checkBoxBloop1B, ui->checkBoxBloop2B, ui->checkBoxBloop3B,
                     ui->checkBoxBloopEndB);
}

float OptionsDialog::getAudioPlayerDelay() const
{
    bool ok = false;
    const float seconds = m_audioPlayer->lineEditAudioDelay->text().toFloat(&ok);
    // An unparsable field counts as no delay.
    return ok ? seconds : 0.0f;
}

bool OptionsDialog::getAudioPlayerWait() const
{
    return m_audioPlayer->checkBoxAudioWait->isChecked();
}

bool OptionsDialog::getMarkAudioStart() const
{
    return m_audioPlayer->checkBoxMarkAudio->isChecked();
}

// ---- Timecode

void OptionsDialog::connectTimecode()
{
    connect(m_timecode->groupBoxTimecodeA, &QGroupBox::toggled, this, &OptionsDialog::timecodeEnabledA);
    connect(m_timecode->groupBoxTimecodeB, &QGroupBox::toggled, this, &OptionsDialog::timecodeEnabledB);
    // These handlers follow the index, but the source is saved by its text.
    connect(m_timecode->comboBoxTimecodeA, &QComboBox::currentIndexChanged, this,
            &OptionsDialog::timecodeChangeEventA);
    connect(m_timecode->comboBoxTimecodeB, &QComboBox::currentIndexChanged, this,
            &OptionsDialog::timecodeChangeEventB);
}

void OptionsDialog::populateTimecodeCombos()
{
    // A count of -1 (no usable channel list) becomes 0, so only the clock and device entries are
    // listed. With 2 channels there are four entries.
    const int channels = qMax(0, shownChannelCount(m_audioDevice->comboBoxAudioChannels));
    for (TimecodePanel *panel : {&m_timecodeA, &m_timecodeB}) {
        const QSignalBlocker blocker(panel->list);
        panel->list->clear();
        const auto add = [panel](const QString &text, int kind, int channel) {
            panel->list->addItem(text);
            const int index = panel->list->count() - 1;
            panel->list->setItemData(index, kind, kKindRole);
            panel->list->setItemData(index, channel, kChannelRole);
        };
        add(QLatin1String(kPcClock), SourcePcClock, -1);
        add(QLatin1String(kDeviceSource), SourceDevice, -1);
        for (int channel = 0; channel < channels; ++channel)
            add(QString::fromLatin1(kAudioChannel).replace(QLatin1String("%0"), QString::number(channel + 1)),
                SourceAudioChannel, channel);
        // Selected by the stored text while the list's signals are still blocked. For example, a
        // stored "Audio Channel 3" with only 2 channels matches nothing: the list stays on "PC
        // Clock" and the stored text is kept, so it is chosen again once the channel returns.
        selectText(panel->list, m_settings->value(panel->sourceKey).toString());
    }
    // The choice may have changed with the channel count: say what is in force now.
    refreshTimecode(m_timecodeA);
    refreshTimecode(m_timecodeB);
}

void OptionsDialog::timecodeEnabledA(bool on)
{
    // Enabling or disabling a panel changes what sourceKind reports, so the readout is reset and
    // the source is emitted again.
    saveUnlessPopulating(m_timecodeA.enableKey, on);
    refreshTimecode(m_timecodeA);
}

void OptionsDialog::timecodeEnabledB(bool on)
{
    saveUnlessPopulating(m_timecodeB.enableKey, on);
    refreshTimecode(m_timecodeB);
}

void OptionsDialog::timecodeChangeEventA()
{
    saveTimecodeSource(m_timecodeA);
    refreshTimecode(m_timecodeA);
}

void OptionsDialog::timecodeChangeEventB()
{
    saveTimecodeSource(m_timecodeB);
    refreshTimecode(m_timecodeB);
}

void OptionsDialog::saveTimecodeSource(TimecodePanel &panel)
{
    // Stored by text rather than index, so the choice survives the lists being rebuilt with a
    // different channel count.
    saveUnlessPopulating(panel.sourceKey, panel.list->currentText());
}

int OptionsDialog::sourceKind(const TimecodePanel &panel)
{
    // An unticked group, or an empty list, counts as off whatever entry is shown.
    if (!panel.group->isChecked() || panel.list->currentIndex() < 0)
        return SourceOff;
    return panel.list->currentData(kKindRole).toInt();
}

// Unlike sourceKind, this ignores the group's tick. It gives -1 for the clock and device entries
// and for an empty list.
int OptionsDialog::sourceChannel(const TimecodePanel &panel)
{
    if (panel.list->currentIndex() < 0)
        return -1;
    return panel.list->currentData(kChannelRole).toInt();
}

void OptionsDialog::refreshTimecode(TimecodePanel &panel)
{
    // Every refresh returns the readout to the idle look and zero. The next value from setTimecode
    // switches it back to running.
    panel.readout->setStyleSheet(QLatin1String(kReadoutIdleStyle));
    panel.readout->setText(QLatin1String(kZeroTimecode));
    panel.running = false;
    const int kind = sourceKind(panel);
    panel.level->setLevel(0.0f);
    // The level meter is live only for an audio-channel source, and it restarts from zero.
    panel.level->setEnabled(kind == SourceAudioChannel);
    // Emits the panel's own signal through the member pointer stored in the panel:
    // timecodeASourceChanged or timecodeBSourceChanged.
    Q_EMIT(this->*panel.changed)(kind, sourceChannel(panel));
}

void OptionsDialog::setTimecode(TimecodePanel &panel, const TCValue &timecode)
{
    // Called every 33 ms: the style sheet is only touched when it changes.
    if (!panel.running) {
        panel.readout->setStyleSheet(QLatin1String(kReadoutRunningStyle));
        panel.running = true;
    }
    // The readout text comes from TCValue::str().
    panel.readout->setText(timecode.str());
}

void OptionsDialog::setTimecodeA(const TCValue &timecode)
{
    setTimecode(m_timecodeA, timecode);
}

void OptionsDialog::setTimecodeB(const TCValue &timecode)
{
    setTimecode(m_timecodeB, timecode);
}

void OptionsDialog::setTimecodeHealth(const TimecodeHealth &health)
{
    m_timecode->timecodeHealth->setHealth(health);
}

// The levels are indexed by zero-based channel. A panel on "Audio Channel 2" reads levels[1], and
// a channel past the end of the list is skipped.
void OptionsDialog::setAudioLevels(QList<float> levels)
{
    for (TimecodePanel *panel : {&m_timecodeA, &m_timecodeB}) {
        const int channel = sourceChannel(*panel);
        if (sourceKind(*panel) == SourceAudioChannel && channel >= 0 && channel < levels.size())
            panel->level->setLevel(levels.at(channel));
    }
}

int OptionsDialog::getTimecodeAType() const
{
    return sourceKind(m_timecodeA);
}

int OptionsDialog::getTimecodeAChannel() const
{
    return sourceChannel(m_timecodeA);
}

int OptionsDialog::getTimecodeBType() const
{
    return sourceKind(m_timecodeB);
}

int OptionsDialog::getTimecodeBChannel() const
{
    return sourceChannel(m_timecodeB);
}

// ---- Cloud service

void OptionsDialog::connectCloud()
{
    Ui::OptionsVeskCapture *ui = m_cloud.get();
    // Ticking the box enables the fields, saves the state and logs in; unticking clears the
    // client's company list.
    connect(ui->checkBoxEnable, &QCheckBox::toggled, this, &OptionsDialog::updateVeskEnabled);
    connect(ui->lineEditEmail, &QLineEdit::editingFinished, this, &OptionsDialog::checkVeskLogin);
    connect(ui->lineEditPassword, &QLineEdit::editingFinished, this, &OptionsDialog::checkVeskLogin);
    // These cloud fields go straight to the client and its credentials. The dialog does not write
    // them to QSettings itself.
    connect(ui->lineEditShootName, &QLineEdit::editingFinished, this,
            [this, ui] { m_veskCapture->setWorkingFileShoot(ui->lineEditShootName->text()); });
    connect(ui->lineEditRootDir, &QLineEdit::editingFinished, this,
            [this, ui] { m_veskCapture->credentials()->setBasePath(ui->lineEditRootDir->text()); });
    connect(ui->pushButtonBrowseRoot, &QPushButton::clicked, this, &OptionsDialog::doBrowseRoot);
    connect(ui->checkBoxAppendCompany, &QCheckBox::toggled, this,
            [this](bool on) { m_veskCapture->credentials()->setAppendCompany(on); });
    connect(ui->checkBoxAppendProject, &QCheckBox::toggled, this,
            [this](bool on) { m_veskCapture->credentials()->setAppendProject(on); });
    connect(ui->checkBoxConvertSpaces, &QCheckBox::toggled, this,
            [this](bool on) { m_veskCapture->credentials()->setConvertSpaces(on); });
    // The client's state text replaces the feedback line, which checkVeskLogin clears first.
    connect(m_veskCapture, &VeskCapture::stateChanged, ui->labelVeskFeedback, &QLabel::setText);
}

void OptionsDialog::enableCloudFields(bool on)
{
    // E-mail and password stay editable; only the company, project and path options follow the
    // enable box.
    for (QWidget *field : std::initializer_list<QWidget *>{
             m_cloud->comboBoxCompany, m_cloud->comboBoxVeskProject, m_cloud->checkBoxAppendCompany,
             m_cloud->checkBoxAppendProject, m_cloud->checkBoxConvertSpaces})
        field->setEnabled(on);
}

void OptionsDialog::updateVeskEnabled(bool on)
{
    enableCloudFields(on);
    // Saved before the login starts.
    save(SettingsKeys::VeskCaptureEnabled.name, on);
    checkVeskLogin();
}

void OptionsDialog::checkVeskLogin()
{
    // Cleared so that an old message does not stay visible until the client reports a new state.
    m_cloud->labelVeskFeedback->clear();
    if (m_cloud->checkBoxEnable->isChecked()) {
        // Takes the credentials straight from the fields at the moment of each call.
        m_veskCapture->setUser(m_cloud->lineEditEmail->text(), m_cloud->lineEditPassword->text());
        m_veskCapture->login();
    } else {
        m_veskCapture->clearCompanies();
    }
}

void OptionsDialog::doBrowseRoot()
{
    // Works like doBrowse but on the root path: a cancelled chooser changes nothing, and a chosen
    // folder goes to the credentials, not to QSettings.
    const QString folder = browseFolder(m_cloud->lineEditRootDir->text());
    if (folder.isEmpty())
        return;
    m_cloud->lineEditRootDir->setText(folder);
    m_veskCapture->credentials()->setBasePath(folder);
}

// ---- ShotGrid and ftrack

void OptionsDialog::connectPublishing()
{
    using namespace SettingsKeys;
    // The address and user fields are stored in QSettings on editingFinished.
    const auto saveField = [this](QLineEdit *field, QLatin1String key) {
        connect(field, &QLineEdit::editingFinished, this, [this, field, key] { save(key, field->text()); });
    };
    saveField(m_shotgrid->lineEditShotgunUrl, ShotgunUrl.name);
    saveField(m_shotgrid->lineEditShotgunScript, ShotgunScript.name);
    saveField(m_ftrack->lineEditSite, FTrackUrl.name);
    saveField(m_ftrack->lineEditUser, FTrackUser.name);
    // The keys go to the keyring, never to the settings file.
    const auto saveSecret = [this](QLineEdit *field, SecretStore::Secret secret) {
        connect(field, &QLineEdit::editingFinished, this,
                [this, field, secret] { m_secrets->setValue(secret, field->text()); });
    };
    // Each secret is written to the SecretStore when editing finishes, including an empty field.
    saveSecret(m_shotgrid->lineEditShotgunKey, SecretStore::ShotgunKey);
    saveSecret(m_ftrack->lineEditApiKey, SecretStore::FTrackApiKey);
}

// The secrets have been read: fill the fields the operator has not typed into meanwhile, and
// log in when populate() had to leave that for now.
void OptionsDialog::showSecrets()
{
    // A field the operator has already typed into keeps that text.
    const auto fill = [this](QLineEdit *field, SecretStore::Secret secret) {
        if (field->text().isEmpty())
            field->setText(m_secrets->value(secret));
    };
    fill(m_cloud->lineEditPassword, SecretStore::CloudPassword);
    fill(m_shotgrid->lineEditShotgunKey, SecretStore::ShotgunKey);
    fill(m_ftrack->lineEditApiKey, SecretStore::FTrackApiKey);
    // The remote token is replaced unconditionally, unlike the fields above.
    m_remote->lineEditRemoteToken->setText(m_secrets->value(SecretStore::RemoteToken));
    // Set by populate() when the secrets were not yet loaded. The same login test as in populate()
    // is then run once with the password now known.
    if (m_loginWaitsForSecrets) {
        m_loginWaitsForSecrets = false;
        const QString email = m_cloud->lineEditEmail->text();
        const QString password = m_cloud->lineEditPassword->text();
        if (!email.isEmpty() && !password.isEmpty() && !m_veskCapture->isConnectedAs(email, password))
            checkVeskLogin();
    }
}

QString OptionsDialog::getShotgunUrl() const
{
    return m_shotgrid->lineEditShotgunUrl->text();
}

QString OptionsDialog::getShotgunScript() const
{
    return m_shotgrid->lineEditShotgunScript->text();
}

QString OptionsDialog::getShotgunKey() const
{
    return m_shotgrid->lineEditShotgunKey->text();
}

QString OptionsDialog::getFTrackUrl() const
{
    return m_ftrack->lineEditSite->text();
}

QString OptionsDialog::getFTrackUser() const
{
    return m_ftrack->lineEditUser->text();
}

QString OptionsDialog::getFTrackKey() const
{
    return m_ftrack->lineEditApiKey->text();
}

// ---- Slate

void OptionsDialog::connectSlate()
{
    using namespace SettingsKeys;
    Ui::OptionsSlate *ui = m_slate.get();
    // Each slate tick box is saved and announced in one step.
    connect(ui->checkBoxSlateTimecode, &QCheckBox::toggled, this, [this](bool on) {
        save(SlateTimecodeEnabled.name, on);
        Q_EMIT onSlateTimecodeEnabled(on);
    });
    connect(ui->checkBoxSlateTake, &QCheckBox::toggled, this, [this](bool on) {
        save(SlateTakeEnabled.name, on);
        Q_EMIT onSlateTakeEnabled(on);
    });
    // Each keystroke is forwarded at once, while the store is written only on editingFinished.
    connect(ui->lineEditSlateText1, &QLineEdit::textChanged, this, &OptionsDialog::onSlateText1Changed);
    connect(ui->lineEditSlateText2, &QLineEdit::textChanged, this, &OptionsDialog::onSlateText2Changed);
    connect(ui->lineEditSlateText1, &QLineEdit::editingFinished, this,
            [this, ui] { save(SlateText1.name, ui->lineEditSlateText1->text()); });
    connect(ui->lineEditSlateText2, &QLineEdit::editingFinished, this,
            [this, ui] { save(SlateText2.name, ui->lineEditSlateText2->text()); });
    connect(ui->comboBoxSlateFont, &QComboBox::currentTextChanged, this, &OptionsDialog::slateFontChanged);
    connect(ui->comboBoxSlateFontStyle, &QComboBox::currentTextChanged, this,
            &OptionsDialog::slateFontStyleChanged);
    // Saved by its text, so choosing the first entry stores "None".
    connect(ui->comboBoxScreen, &QComboBox::currentTextChanged, this,
            [this](const QString &screen) { save(SlateScreen.name, screen); });
}

// The style list holds the styles of `family` only (those of an earlier family are dropped),
// with `style` chosen when the family has it, else the family's first style. A family without
// known styles (not installed here) keeps `style`.
void OptionsDialog::fillSlateStyles(const QString &family, const QString &style)
{
    QComboBox *styles = m_slate->comboBoxSlateFontStyle;
    // Blocked so that refilling does not run slateFontStyleChanged. slateFontChanged saves the
    // resulting style itself.
    const QSignalBlocker blocker(styles);
    styles->clear();
    styles->addItems(QFontDatabase::styles(family));
    // A family with no known styles gets the given style as its only entry, so it remains
    // selectable.
    if (styles->count() == 0)
        styles->addItem(style);
    selectText(styles, style);
}

void OptionsDialog::slateFontChanged(QString family)
{
    // The style is carried over by name. For example, "Bold" stays when the new family has it;
    // otherwise the family's first style is chosen and saved.
    saveUnlessPopulating(SettingsKeys::SlateFont.name, family);
    const QString previous = m_slate->comboBoxSlateFontStyle->currentText();
    fillSlateStyles(family, previous);
    const QString style = m_slate->comboBoxSlateFontStyle->currentText();
    if (style != previous)
        saveUnlessPopulating(SettingsKeys::SlateFontStyle.name, style);
    // Emitted with the style actually in force after the refill.
    Q_EMIT onSlateFontChanged(family, style);
}

void OptionsDialog::slateFontStyleChanged(QString style)
{
    saveUnlessPopulating(SettingsKeys::SlateFontStyle.name, style);
    // Pairs the new style with the family currently listed.
    Q_EMIT onSlateFontChanged(m_slate->comboBoxSlateFont->currentText(), style);
}

void OptionsDialog::populateScreens()
{
    QComboBox *screens = m_slate->comboBoxScreen;
    // Blocked so that refilling does not save "None" over the stored screen.
    const QSignalBlocker blocker(screens);
    screens->clear();
    screens->addItem(QLatin1String(kNoScreen));
    for (const QScreen *screen : QGuiApplication::screens())
        screens->addItem(screen->name());
    // A stored screen that is not connected matches nothing, so the list shows "None" while the
    // stored name is kept.
    selectText(screens, SettingsKeys::read(*m_settings, SettingsKeys::SlateScreen));
}

QString OptionsDialog::getSlateText1() const
{
    return m_slate->lineEditSlateText1->text();
}

QString OptionsDialog::getSlateText2() const
{
    return m_slate->lineEditSlateText2->text();
}

QString OptionsDialog::getSlateFont() const
{
    return m_slate->comboBoxSlateFont->currentText();
}

QString OptionsDialog::getSlateFontStyle() const
{
    return m_slate->comboBoxSlateFontStyle->currentText();
}

QString OptionsDialog::getSlateScreen() const
{
    const QComboBox *screens = m_slate->comboBoxScreen;
    // Entry 0 ("None") or an empty list gives an empty string.
    return screens->currentIndex() <= 0 ? QString() : screens->currentText();
}

// ---- Populating

void OptionsDialog::populate()
{
    // Set for the whole refill, so the device, channel, timecode and enable handlers reached from
    // here do not rewrite the store.
    m_populating = true;
    m_cloud->lineEditEmail->setText(SettingsKeys::read(*m_settings, SettingsKeys::Email));
    // Empty when the secrets are not loaded yet; showSecrets fills it later if the field is still
    // empty.
    m_cloud->lineEditPassword->setText(m_secrets->value(SecretStore::CloudPassword));
    const S3Credentials *credentials = m_veskCapture->credentials();
    // These check boxes' handlers write to the credentials object, not to the store, so they are
    // not held back by the flag.
    m_cloud->checkBoxAppendCompany->setChecked(credentials->appendCompany());
    m_cloud->checkBoxAppendProject->setChecked(credentials->appendProject());
    m_cloud->checkBoxConvertSpaces->setChecked(credentials->convertSpaces());
    m_cloud->lineEditShootName->setText(m_veskCapture->workingFileShoot());
    m_cloud->lineEditRootDir->setText(credentials->basePath());
    // Also refills the channel and timecode lists, through the device handler or directly.
    populateAudioDevices();
    // Run again after the device refill so both timecode lists match the final channel count.
    populateTimecodeCombos();
    // Cleared before the screens are refilled; populateScreens blocks its own signals anyway.
    m_populating = false;
    populateScreens();

    // Records whether showSecrets must still try the login, once the password is known.
    m_loginWaitsForSecrets = !m_secrets->isLoaded();
    // Opening the dialog logs in only when it would change something: a login or an address
    // the client is not connected with (or no good answer yet). Editing a field or the enable
    // box logs in whenever the operator does it.
    const QString email = m_cloud->lineEditEmail->text();
    const QString password = m_cloud->lineEditPassword->text();
    if (!email.isEmpty() && !password.isEmpty() && !m_veskCapture->isConnectedAs(email, password))
        checkVeskLogin();
}

// ---- Remote control

void OptionsDialog::connectRemote()
{
    using namespace SettingsKeys;
    Ui::OptionsRemote *ui = m_remote.get();
    // Filled before the handlers below are connected, so loading writes nothing back.
    ui->checkBoxRemoteEnable->setChecked(read(*m_settings, RemoteEnabled));
    ui->lineEditRemoteAddress->setText(read(*m_settings, RemoteAddress));
    ui->spinBoxRemotePort->setValue(read(*m_settings, RemotePort));
    ui->checkBoxOscEnable->setChecked(read(*m_settings, OscEnabled));
    ui->lineEditOscAddress->setText(read(*m_settings, OscAddress));
    ui->spinBoxOscPort->setValue(read(*m_settings, OscPort));
    ui->lineEditOscHosts->setText(read(*m_settings, OscAllowedHosts));
    showRemoteUrl();

    // Generates a token, shows it, and hands it to the SecretStore in one step.
    const auto newToken = [this] {
        const QString token = RemoteServer::generateToken();
        m_remote->lineEditRemoteToken->setText(token);
        m_secrets->setValue(SecretStore::RemoteToken, token);
    };
    connect(ui->checkBoxRemoteEnable, &QCheckBox::toggled, this, [this, newToken](bool on) {
        save(RemoteEnabled.name, on);
        // First enable: the server needs a token before it may start. One kept in the keyring
        // that has not been read yet is not overwritten.
        if (on && m_secrets->isLoaded() && m_secrets->value(SecretStore::RemoteToken).isEmpty())
            newToken();
    });
    // The button replaces the token whenever it is pressed, whether or not one exists.
    connect(ui->pushButtonNewToken, &QPushButton::clicked, this, newToken);
    // A token made elsewhere (the first enable at start-up) is shown as well.
    connect(m_secrets, &SecretStore::valueChanged, this, [ui](SecretStore::Secret secret, const QString &value) {
        if (secret == SecretStore::RemoteToken)
            ui->lineEditRemoteToken->setText(value);
    });
    // The token is masked unless "show" is ticked.
    connect(ui->checkBoxShowToken, &QCheckBox::toggled, this, [ui](bool on) {
        ui->lineEditRemoteToken->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    connect(ui->lineEditRemoteAddress, &QLineEdit::editingFinished, this, [this, ui] {
        // Stored trimmed, and the shown URL is rebuilt from the same trimmed text.
        save(RemoteAddress.name, ui->lineEditRemoteAddress->text().trimmed());
        showRemoteUrl();
    });
    // Every port change is saved and the URL updated.
    connect(ui->spinBoxRemotePort, &QSpinBox::valueChanged, this, [this](int port) {
        save(RemotePort.name, port);
        showRemoteUrl();
    });
    connect(ui->checkBoxOscEnable, &QCheckBox::toggled, this, [this](bool on) { save(OscEnabled.name, on); });
    connect(ui->lineEditOscAddress, &QLineEdit::editingFinished, this,
            [this, ui] { save(OscAddress.name, ui->lineEditOscAddress->text().trimmed()); });
    connect(ui->spinBoxOscPort, &QSpinBox::valueChanged, this, [this](int port) { save(OscPort.name, port); });
    connect(ui->lineEditOscHosts, &QLineEdit::editingFinished, this,
            [this, ui] { save(OscAllowedHosts.name, ui->lineEditOscHosts->text().trimmed()); });
}

void OptionsDialog::showRemoteUrl()
{
    const QString address = m_remote->lineEditRemoteAddress->text().trimmed();
    const QString host = address == QLatin1String("0.0.0.0") || address == QLatin1String("::")
                             ? tr("<this computer's address>")
                             : address;
    m_remote->labelRemoteUrl->setText(
        tr("Stage page: http://%1:%2/ (the page asks for the token once)").arg(host).arg(m_remote->spinBoxRemotePort->value()));
}
