#pragma once

#include "timecodeHealth.h"
#include "timecodevalue.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AudioRecorder;
class QComboBox;
class QGroupBox;
class QLabel;
class QMediaDevices;
class QSettings;
class QTimer;
class AudioLevelWidget;
class SecretStore;
class VeskCapture;

namespace Ui {
class OptionsDialog;
class OptionsGeneral;
class OptionsAudioDevice;
class OptionsAudioPlayer;
class OptionsTimecode;
class OptionsVeskCapture;
class OptionsShotgrid;
class OptionsFTrack;
class OptionsSlate;
class OptionsRemote;
} // namespace Ui

// The modal "Settings" dialog: one panel per subject (general, audio input, cue player,
// timecode sources, cloud service, ShotGrid, ftrack, slate). Every field is written to the
// settings store as soon as it changes (most text fields when editing finishes); audio changes
// go to the recorder at once, timecode-source and slate changes leave as signals, and the cloud
// panel logs in to the service when asked. The main window reads the rest through the getters
// when the dialog closes.
//
// The cloud password and the ShotGrid and ftrack keys are not kept in the settings store but in
// the desktop keyring, through a SecretStore (the one handed in, or one of the dialog's own).
//
// Main thread only. The settings store, the cloud client and the recorder are shared, not owned,
// and must outlive the dialog; the recorder's setters are called directly (they may be called
// from any thread).
class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    // Timecode source codes carried by the items of the two source lists.
    enum TimecodeSource { SourceOff = 0, SourcePcClock = 1, SourceAudioChannel = 3, SourceDevice = 10 };
    // Bloop event bits.
    enum BloopEvent {
        BloopEventStart = 1,
        BloopEventOneSecond = 2,
        BloopEventTwoSeconds = 4,
        BloopEventThreeSeconds = 8,
        BloopEventEnd = 16
    };

    // Test seams: the folder chooser behind the browse buttons (returns the empty string when
    // cancelled) and the warning box of an empty take format.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &title, const QString &start)>;
    using WarningBox = std::function<void(QWidget *parent, const QString &title, const QString &text)>;

    // `secrets`: the store of the password and keys, shared with the window; when none is given
    // the dialog makes its own (see secretStore()). Either way the dialog starts loading it.
    OptionsDialog(QSettings *settings, VeskCapture *veskCapture, AudioRecorder *recorder,
                  QWidget *parent = nullptr, SecretStore *secrets = nullptr);
    ~OptionsDialog() override;

    SecretStore *secretStore() const { return m_secrets; }
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    void setWarningBox(WarningBox box) { m_warn = std::move(box); }

    // Refills the fields that follow other objects: login, cloud choice, audio devices,
    // timecode sources and screens. Then logs in when e-mail and password are both known.
    void populate();

    // General.
    QString getDataDirectory() const;
    // Shows and saves the data directory.
    void setDataDirectory(const QString &directory);
    QString getTakeFormat() const;
    // Shows the format (the take table's current one) without saving it.
    void setTakeNameFormat(const QString &format);
    // The select text split at every ",", each part trimmed, empty parts kept.
    QStringList getSelects() const;
    // The record delay in seconds; 0 when the text is not a decimal integer.
    int getRecordDelay() const;
    bool getWatchSaveFile() const;
    QString getShotListFields() const;

    // Audio player.
    // The bloop file: the text when a file exists there, else the file of that name in the
    // program's folder when it exists, else the empty string.
    QString getBloopWavA() const;
    QString getBloopWavB() const;
    // The BloopEvent bits of the ticked event boxes.
    int getBloopTimingA() const;
    int getBloopTimingB() const;
    // Seconds; 0 when the text is not a number.
    float getAudioPlayerDelay() const;
    bool getAudioPlayerWait() const;
    bool getMarkAudioStart() const;
    // The output device's name; empty for the default output.
    QString getAudioOuputDevice() const;

    // Timecode sources: the kind (TimecodeSource; SourceOff when the group is unchecked) and
    // the input channel (0-based; -1 for sources other than an audio channel).
    int getTimecodeAType() const;
    int getTimecodeAChannel() const;
    int getTimecodeBType() const;
    int getTimecodeBChannel() const;
    void setTimecodeA(const TCValue &timecode);
    void setTimecodeB(const TCValue &timecode);
    // What decoded timecode A or B is worth (state, rate, level against the decode floor,
    // refused frames, offsets), shown under the two sources.
    void setTimecodeHealth(const TimecodeHealth &health);
    // The recorder's last error; the empty string clears it.
    void setAudioError(const QString &message);

    // Publishing.
    QString getShotgunUrl() const;
    QString getShotgunScript() const;
    QString getShotgunKey() const;
    QString getFTrackUrl() const;
    QString getFTrackUser() const;
    QString getFTrackKey() const;

    // Slate.
    QString getSlateText1() const;
    QString getSlateText2() const;
    QString getSlateFont() const;
    QString getSlateFontStyle() const;
    // The screen's name; empty for "None".
    QString getSlateScreen() const;

public Q_SLOTS:
    void selectPanel(int row);
    void timecodeEnabledA(bool on);
    void timecodeEnabledB(bool on);
    void timecodeChangeEventA();
    void timecodeChangeEventB();
    void onAudioDeviceChanged(QString device);
    void onAudioChannelsChanged(QString channels);
    void onAudioRateChanged(QString rate);
    void onAudioSizeChanged(QString size);
    void onAudioOutputChanged(QString device);
    void doBrowse();
    void doBrowseRoot();
    void takeFormatChange();
    void populateAudioDevices();
    void populateTimecodeCombos();
    void populateAudioChannels(QString device);
    void setAudioLevels(QList<float> levels);
    void slateFontChanged(QString family);
    void slateFontStyleChanged(QString style);
    void updateVeskEnabled(bool on);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

Q_SIGNALS:
    // Kind and channel of the source, as the getters give them.
    void timecodeASourceChanged(int kind, int channel);
    void timecodeBSourceChanged(int kind, int channel);
    void audioDeviceChanged(QString device);
    void onSlateText1Changed(QString text);
    void onSlateText2Changed(QString text);
    void onSlateTimecodeEnabled(bool on);
    void onSlateTakeEnabled(bool on);
    void onSlateFontChanged(QString family, QString style);

private:
    // One timecode source: its widgets, keys and signal.
    struct TimecodePanel
    {
        QGroupBox *group;
        QComboBox *list;
        AudioLevelWidget *level;
        QLabel *readout;
        QLatin1String enableKey;
        QLatin1String sourceKey;
        void (OptionsDialog::*changed)(int, int);
        bool running = false; // the readout shows a running value
    };

    void buildPanels();
    void loadFields();
    void connectGeneral();
    void connectAudio();
    void connectAudioPlayer();
    void connectTimecode();
    void connectCloud();
    void connectPublishing();
    void connectSlate();
    // The Remote Control panel: its fields are stored as they change; the token goes to the
    // keyring, made when the remote control is first enabled without one.
    void connectRemote();
    void showRemoteUrl();

    void save(const QString &key, const QVariant &value);
    void saveUnlessPopulating(const QString &key, const QVariant &value);
    QString browseFolder(const QString &start);

    void refreshTimecode(TimecodePanel &panel);
    void setTimecode(TimecodePanel &panel, const TCValue &timecode);
    void saveTimecodeSource(TimecodePanel &panel);
    static int sourceKind(const TimecodePanel &panel);
    static int sourceChannel(const TimecodePanel &panel);

    void checkAudioDevices();
    void fillSlateStyles(const QString &family, const QString &style);
    void populateScreens();
    void showSecrets();
    void enableCloudFields(bool on);
    void checkVeskLogin();

    QSettings *m_settings;
    VeskCapture *m_veskCapture;
    AudioRecorder *m_recorder;
    SecretStore *m_secrets;

    std::unique_ptr<Ui::OptionsDialog> m_ui;
    std::unique_ptr<Ui::OptionsGeneral> m_general;
    std::unique_ptr<Ui::OptionsAudioDevice> m_audioDevice;
    std::unique_ptr<Ui::OptionsAudioPlayer> m_audioPlayer;
    std::unique_ptr<Ui::OptionsTimecode> m_timecode;
    std::unique_ptr<Ui::OptionsVeskCapture> m_cloud;
    std::unique_ptr<Ui::OptionsShotgrid> m_shotgrid;
    std::unique_ptr<Ui::OptionsFTrack> m_ftrack;
    std::unique_ptr<Ui::OptionsSlate> m_slate;
    std::unique_ptr<Ui::OptionsRemote> m_remote;
    QList<QWidget *> m_pages;
    int m_currentPage = -1;

    TimecodePanel m_timecodeA{};
    TimecodePanel m_timecodeB{};

    QMediaDevices *m_mediaDevices;
    // Qt's PulseAudio back end does not always announce devices that come and go: while the
    // dialog is shown, the lists are also compared with the platform's every second.
    QTimer *m_devicePoll;
    QStringList m_listedInputs;
    QStringList m_listedOutputs;
    bool m_populating = false;
    // populate() found the password not read yet: log in once the secrets arrive.
    bool m_loginWaitsForSecrets = false;
    // The recorder's device was missing from the input list at a refill: when it is back, the
    // recorder must start it again even though its name and channel count have not changed.
    bool m_recorderDeviceMissing = false;

    FolderChooser m_chooseFolder;
    WarningBox m_warn;
};
