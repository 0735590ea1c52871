#pragma once

#include <QAudioDevice>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QSoundEffect;
class QTimer;
class SliderButton;

// The cue strip of the take panel: plays a chosen sound (the play sound) when recording starts
// and two short cue sounds, bloops A and B, at chosen moments around it: at the start, one, two
// and three seconds later, and when recording stops.
//
// A recording start (recordingHasStarted) runs the cue sequence when the automatic-play switch
// is on: the start bloops at once, then, after the delay, one tick per second playing the
// one-, two- and three-second bloops, and at the first tick with nothing to play the play sound,
// announced by audioStart() so that the take log can mark the moment. The sequence stops at the
// first gap: with only the three-second event chosen the play sound starts at the first tick.
// The end of the recording (onStop) plays the end bloops of a recording the strip saw start.
//
// Main thread only. The three sounds play on one output device (setAudioDevice).
//
// Test seams: the elapsed time of the sequence is read from setClock(); the sounds are started
// through setSoundStarter(); the browse dialog runs through setFileChooser(); the one-second
// cue timer is a child named "cueTimer" whose timeout calls onBloop().
class AudioPlayer : public QWidget
{
    Q_OBJECT

public:
    // Moments a bloop can play at; a bloop's events are a set of these bits.
    enum BloopEvent {
        EventStart = 1,
        EventOneSecond = 2,
        EventTwoSeconds = 4,
        EventThreeSeconds = 8,
        EventEnd = 16,
    };
    enum class Sound { Play, BloopA, BloopB };

    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;
    // Starts a sound; by default its QSoundEffect::play().
    using SoundStarter = std::function<void(Sound sound)>;
    // Asks for a file to open and returns its path, or an empty string when cancelled; by
    // default QFileDialog::getOpenFileName().
    using FileChooser = std::function<QString(QWidget *parent, const QString &title, const QString &folder,
                                              const QString &filter)>;

    static constexpr int kCueIntervalMs = 1000;
    static constexpr int kIconSize = 26;

    explicit AudioPlayer(QWidget *parent = nullptr);
    ~AudioPlayer() override;

    // Where a cue sound file is looked for: the path as given when a file is there, else the
    // absolute path of that name in the program's folder when a file is there (so the default
    // names find the sounds shipped next to the program), else an empty string.
    static QString resolveBloopWav(const QString &path);
    static QString resolveBloopWav(const QString &path, const QString &programDir);
    // The output a device name stands for: the system's default output for an empty name or a
    // name no output has (any more).
    static QAudioDevice outputDevice(const QString &name);

    void setClock(Clock clock);
    void setSoundStarter(SoundStarter starter);
    void setFileChooser(FileChooser chooser);

    // Keeps the store (shared, not owned), shows the stored play sound and sets the
    // automatic-play switch from it; from then on every toggle of the switch is stored.
    void setSettings(QSettings *settings);
    // The play sound; an empty path leaves none. Otherwise its folder is stored as the one the
    // browse dialog opens next.
    void setPlayWav(const QString &path);
    QString playWav() const { return m_playFile; }
    // A bloop's events (BloopEvent bits) and sound file; an empty path leaves it silent.
    void setBloopA(int events, const QString &path);
    void setBloopB(int events, const QString &path);
    int bloopEventsA() const { return m_eventsA; }
    int bloopEventsB() const { return m_eventsB; }
    // Moves the three sounds to another output. Sounds playing at that moment are cut off.
    void setAudioDevice(const QAudioDevice &device);
    QAudioDevice audioDevice() const { return m_device; }
    // Seconds between the start bloops and the first timed tick; 0 or less for none.
    void setDelay(float seconds);
    float delay() const { return m_delaySeconds; }
    // With waiting on, the sequence starts once every device records; otherwise at the start
    // of the recording.
    void setWaitForAllRecording(bool wait);
    bool waitsForAllRecording() const { return m_waitForAll; }
    bool isAutoPlay() const;

    // The take panel reports a recording start with false and, later, every device recording
    // with true; only the report that matches the wait option starts the sequence (when the
    // automatic-play switch is on) and arms the end bloops.
    void recordingHasStarted(bool allRecording);
    // Starts the cue sequence from the beginning.
    void play();
    // Stops the play sound if it plays, else the cue sequence if it runs.
    void stop();

    // The sounds as they are now (setAudioDevice replaces them).
    QSoundEffect *playSound() const { return m_playSound; }
    QSoundEffect *bloopA() const { return m_bloopA; }
    QSoundEffect *bloopB() const { return m_bloopB; }

Q_SIGNALS:
    // The play sound is being started now.
    void audioStart();

public Q_SLOTS:
    // The play/stop button: stops what plays, or starts the sequence.
    void onPlayButtonPressed();
    // Shows the stop icon while the play sound plays or the sequence runs, else the play icon.
    void onPlayChanged();
    // Chooses the play sound in a file dialog; cancelling leaves none.
    void doBrowse();
    // One tick of the cue sequence.
    void onBloop();
    // The recording stopped: ends the sequence and plays the end bloops of a recording that
    // started. The play sound goes on.
    void onStop();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void createSounds();
    QSoundEffect *effect(Sound sound) const;
    void start(Sound sound);
    void playBloops(int event);
    void stopCueTimer();
    qint64 now() const;

    QSettings *m_settings = nullptr;
    QAudioDevice m_device;
    QSoundEffect *m_playSound = nullptr;
    QSoundEffect *m_bloopA = nullptr;
    QSoundEffect *m_bloopB = nullptr;
    QString m_playFile;
    int m_eventsA = 0;
    int m_eventsB = 0;
    float m_delaySeconds = 0;
    bool m_waitForAll = true;
    bool m_recordingStarted = false;
    int m_tickCount = 0;
    qint64 m_sequenceStartMs = 0;

    QTimer *m_cueTimer = nullptr;
    Clock m_clock;
    SoundStarter m_soundStarter;
    FileChooser m_fileChooser;

    QLineEdit *m_fileEdit = nullptr;
    QLabel *m_countdown = nullptr;
    QPushButton *m_browseButton = nullptr;
    QPushButton *m_playButton = nullptr;
    SliderButton *m_autoSwitch = nullptr;
    // Made once: an icon made anew at every press would leave new pictures in the
    // application's pixmap cache each time, all day.
    QIcon m_playIcon;
    QIcon m_stopIcon;
};
