/*
 * Builds the cue strip and runs its cue sequence. play() fires the start bloops and, when there is
 * a delay or a timed bloop, starts a one-second timer. Its ticks (onBloop) first count down the
 * delay, then play the one-, two- and three-second bloops, and at the first tick with nothing to
 * play they start the play sound. Ticks are judged by the time elapsed since m_sequenceStartMs,
 * read through now(), not by how many have fired. The three sound effects share one output device,
 * and setAudioDevice() rebuilds them together. onPlayChanged() keeps the button's icon in step
 * after each change of sound or timer.
 */
#include "audioplayer.h"

#include "audioDeviceUtil.h"
#include "button.h"
#include "settingskeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSoundEffect>
#include <QStyleOption>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace {

const QLatin1String kBrowseIcon(":/icons/browse-button.png");
const QLatin1String kPlayIcon(":/icons/play-button.png");
const QLatin1String kStopIcon(":/icons/stop-button.png");
constexpr int kButtonMaxWidth = 30;

// The events that need the cue timer: with none of them chosen and no delay, play() starts the
// play sound at once.
constexpr int kTimedEvents =
    AudioPlayer::EventOneSecond | AudioPlayer::EventTwoSeconds | AudioPlayer::EventThreeSeconds;

// An empty path gives an empty QUrl, which clears a sound's source.
QUrl localFileUrl(const QString &path)
{
    // Absolute, so that a path valid in the current folder stays valid for the sound's loader.
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

QPushButton *iconButton(const QString &name, const QIcon &icon, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setIcon(icon);
    button->setIconSize(QSize(AudioPlayer::kIconSize, AudioPlayer::kIconSize));
    button->setMaximumWidth(kButtonMaxWidth);
    return button;
}

} // namespace

AudioPlayer::AudioPlayer(QWidget *parent)
    : QWidget(parent)
    , m_device(QMediaDevices::defaultAudioOutput())
{
    setObjectName(QStringLiteral("AudioPlayer"));
    setStyleSheet(QStringLiteral(
        "AudioPlayer { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #404040, stop: 1 #040404); }"
        "QLabel {  background:   rgba(255, 255, 255, 0); };"
        "QCheckBox { background:   rgba(255, 255, 255, 0); }; "));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 0, 4);
    auto *label = new QLabel(tr("Audio:"), this);
    label->setObjectName(QStringLiteral("labelAudio"));
    layout->addWidget(label);
    m_fileEdit = new QLineEdit(this);
    m_fileEdit->setObjectName(QStringLiteral("lineEditPlayWav"));
    m_fileEdit->setEnabled(false);
    layout->addWidget(m_fileEdit, 3);
    m_countdown = new QLabel(this);
    m_countdown->setObjectName(QStringLiteral("labelCountdown"));
    layout->addWidget(m_countdown);
    m_browseButton = iconButton(QStringLiteral("pushButtonBrowse"), QIcon(kBrowseIcon), this);
    layout->addWidget(m_browseButton);
    m_playIcon = QIcon(kPlayIcon);
    m_stopIcon = QIcon(kStopIcon);
    m_playButton = iconButton(QStringLiteral("pushButtonPlay"), m_playIcon, this);
    layout->addWidget(m_playButton);
    m_autoSwitch = new SliderButton(this);
    m_autoSwitch->setObjectName(QStringLiteral("sliderButtonAuto"));
    layout->addWidget(m_autoSwitch);

    m_cueTimer = new QTimer(this);
    m_cueTimer->setObjectName(QStringLiteral("cueTimer"));
    m_cueTimer->setInterval(kCueIntervalMs);
    // Each tick is compared with the elapsed clock: a coarse timer may fire a little early and
    // would then count a tick as still inside the delay, shifting every cue by a second.
    m_cueTimer->setTimerType(Qt::PreciseTimer);
    connect(m_cueTimer, &QTimer::timeout, this, &AudioPlayer::onBloop);

    connect(m_browseButton, &QPushButton::clicked, this, &AudioPlayer::doBrowse);
    connect(m_playButton, &QPushButton::clicked, this, &AudioPlayer::onPlayButtonPressed);
    // Nothing is stored before setSettings(); setSettings() itself checks the switch, which stores
    // the value it just read.
    connect(m_autoSwitch, &QPushButton::toggled, this, [this](bool on) {
        if (m_settings)
            m_settings->setValue(SettingsKeys::PlayWavAuto.name, on);
    });

    // Comes last: the play sound's playingChanged reaches onPlayChanged(), which reads the play
    // button and the cue timer made above.
    createSounds();
}

AudioPlayer::~AudioPlayer() = default;

QString AudioPlayer::resolveBloopWav(const QString &path)
{
    return resolveBloopWav(path, QCoreApplication::applicationDirPath());
}

QString AudioPlayer::resolveBloopWav(const QString &path, const QString &programDir)
{
    if (path.isEmpty())
        return QString();
    // A relative path is tried first against the current folder, then against programDir.
    if (QFileInfo(path).isFile())
        return path;
    const QString beside = QDir(programDir).absoluteFilePath(path);
    if (QFileInfo(beside).isFile())
        return beside;
    return QString();
}

QAudioDevice AudioPlayer::outputDevice(const QString &name)
{
    // A null device from the lookup falls back to the system default, as an empty name does.
    const QAudioDevice device = name.isEmpty() ? QAudioDevice() : VeskUtil::audioOutputDevice(name);
    return device.isNull() ? QMediaDevices::defaultAudioOutput() : device;
}

void AudioPlayer::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void AudioPlayer::setSoundStarter(SoundStarter starter)
{
    m_soundStarter = std::move(starter);
}

void AudioPlayer::setFileChooser(FileChooser chooser)
{
    m_fileChooser = std::move(chooser);
}

// The steady clock's epoch is arbitrary, so only differences between two readings mean anything.
qint64 AudioPlayer::now() const
{
    if (m_clock)
        return m_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void AudioPlayer::createSounds()
{
    // Only the play sound's playingChanged is watched, so the bloops never change the button's
    // icon.
    m_playSound = new QSoundEffect(m_device, this);
    m_bloopA = new QSoundEffect(m_device, this);
    m_bloopB = new QSoundEffect(m_device, this);
    // 0 plays a bloop once.
    m_bloopA->setLoopCount(0);
    m_bloopB->setLoopCount(0);
    connect(m_playSound, &QSoundEffect::playingChanged, this, &AudioPlayer::onPlayChanged);
}

QSoundEffect *AudioPlayer::effect(Sound sound) const
{
    switch (sound) {
    case Sound::Play:
        return m_playSound;
    case Sound::BloopA:
        return m_bloopA;
    case Sound::BloopB:
        return m_bloopB;
    }
    return nullptr;
}

void AudioPlayer::start(Sound sound)
{
    // With a starter set, the effect is not touched at all, so a sound is "started" even without a
    // loaded file.
    if (m_soundStarter)
        m_soundStarter(sound);
    else
        effect(sound)->play();
}

// `event` is one BloopEvent bit; A and B each play when their own set holds it, so both may start
// together.
void AudioPlayer::playBloops(int event)
{
    if (m_eventsA & event)
        start(Sound::BloopA);
    if (m_eventsB & event)
        start(Sound::BloopB);
}

void AudioPlayer::stopCueTimer()
{
    m_cueTimer->stop();
    // A countdown stopped half way would otherwise stay on show.
    m_countdown->clear();
}

void AudioPlayer::setSettings(QSettings *settings)
{
    m_settings = settings;
    if (!m_settings)
        return;
    // setPlayWav() also writes the stored file's folder back as the browse folder.
    setPlayWav(SettingsKeys::read(*m_settings, SettingsKeys::PlayWavPath));
    m_autoSwitch->setChecked(SettingsKeys::read(*m_settings, SettingsKeys::PlayWavAuto));
}

void AudioPlayer::setPlayWav(const QString &path)
{
    // The line edit shows only the file name; m_playFile keeps the full path.
    m_playFile = path;
    m_fileEdit->setText(QFileInfo(path).fileName());
    if (path.isEmpty()) {
        m_playSound->setSource(QUrl());
        return;
    }
    // Only a non-empty path is stored as the browse folder, so clearing the sound keeps the last
    // one.
    if (m_settings)
        m_settings->setValue(SettingsKeys::WavBrowsePath.name, QFileInfo(path).absolutePath());
    m_playSound->setSource(localFileUrl(path));
}

void AudioPlayer::setBloopA(int events, const QString &path)
{
    // The new events replace the old set entirely; the sound's file changes with them.
    m_eventsA = events;
    m_bloopA->setSource(localFileUrl(path));
    m_bloopA->setLoopCount(0);
}

void AudioPlayer::setBloopB(int events, const QString &path)
{
    m_eventsB = events;
    m_bloopB->setSource(localFileUrl(path));
    m_bloopB->setLoopCount(0);
}

void AudioPlayer::setAudioDevice(const QAudioDevice &device)
{
    m_device = device;
    // The sources are read before the old effects go, so the new effects load the same files; the
    // bloop events stay as they are.
    const QUrl playSource = m_playSound->source();
    const QUrl sourceA = m_bloopA->source();
    const QUrl sourceB = m_bloopB->source();
    for (QSoundEffect *old : {m_playSound, m_bloopA, m_bloopB}) {
        // Disconnected first so that nothing the old effects emit while going reaches
        // onPlayChanged(); deleted later rather than at once.
        old->disconnect(this);
        old->deleteLater();
    }
    createSounds();
    m_playSound->setSource(playSource);
    m_bloopA->setSource(sourceA);
    m_bloopB->setSource(sourceB);
    // The play sound ended with its old effect, so the icon goes back to play unless the cue timer
    // still runs.
    onPlayChanged();
}

void AudioPlayer::setDelay(float seconds)
{
    m_delaySeconds = seconds;
}

void AudioPlayer::setWaitForAllRecording(bool wait)
{
    m_waitForAll = wait;
}

bool AudioPlayer::isAutoPlay() const
{
    return m_autoSwitch->isChecked();
}

void AudioPlayer::recordingHasStarted(bool allRecording)
{
    // Example: with waiting on, the first report (false) is ignored and only the later true report
    // starts the sequence.
    if (allRecording != m_waitForAll)
        return;
    // Set even with the switch off, so the end bloops still play at onStop().
    m_recordingStarted = true;
    if (isAutoPlay()) {
        play();
        onPlayChanged();
    } else {
        // With the switch off, whatever the button started is stopped at the take's start.
        stop();
    }
}

void AudioPlayer::play()
{
    // Ends a running play sound or sequence, so the new sequence starts from the beginning with
    // m_tickCount at 0.
    stop();
    m_sequenceStartMs = now();
    playBloops(EventStart);
    // Example: delay 0 with only EventEnd chosen takes the else branch, and audioStart() is
    // emitted before the play sound starts.
    if (m_delaySeconds > 0 || ((m_eventsA | m_eventsB) & kTimedEvents)) {
        m_tickCount = 0;
        m_cueTimer->start();
    } else {
        Q_EMIT audioStart();
        start(Sound::Play);
    }
    onPlayChanged();
}

void AudioPlayer::onBloop()
{
    const qint64 elapsedMs = now() - m_sequenceStartMs;
    // Example: with a 2.5 s delay, the ticks at 1000 and 2000 ms show 1 and 0 (2.5 - 1 and 2.5 -
    // 2, truncated), and the tick at 3000 ms is the first counted.
    if (double(elapsedMs) < double(m_delaySeconds) * 1000.0) {
        const qint64 wholeSeconds = elapsedMs / 1000;
        m_countdown->setText(QString::number(int(m_delaySeconds - float(wholeSeconds))));
        return;
    }
    m_countdown->clear();
    // Counts only the ticks after the delay, so tick 1 plays the one-second bloops.
    ++m_tickCount;

    const int events = m_eventsA | m_eventsB;
    for (const auto &[tick, event] : {std::pair{1, int(EventOneSecond)}, std::pair{2, int(EventTwoSeconds)},
                                      std::pair{3, int(EventThreeSeconds)}}) {
        // Example: with only EventTwoSeconds chosen, tick 1 finds nothing to play and starts the
        // play sound, so the two-second bloop never plays.
        if (m_tickCount == tick && (events & event)) {
            playBloops(event);
            return;
        }
    }
    // The first tick with no bloop to play ends the sequence.
    m_cueTimer->stop();
    Q_EMIT audioStart();
    start(Sound::Play);
    onPlayChanged();
}

void AudioPlayer::onStop()
{
    stopCueTimer();
    if (m_recordingStarted) {
        // Unlike the start and timed bloops, the end bloops are played only when their file is
        // loaded. Clearing the flag means a second stop plays nothing.
        if (m_bloopA->isLoaded() && (m_eventsA & EventEnd))
            start(Sound::BloopA);
        if (m_bloopB->isLoaded() && (m_eventsB & EventEnd))
            start(Sound::BloopB);
        m_recordingStarted = false;
    }
    onPlayChanged();
}

void AudioPlayer::stop()
{
    // At most one of the two is stopped; the cue timer is always stopped before the play sound
    // starts.
    if (m_playSound->isPlaying())
        m_playSound->stop();
    else if (m_cueTimer->isActive())
        stopCueTimer();
    else
        return;
    onPlayChanged();
}

void AudioPlayer::onPlayButtonPressed()
{
    if (m_playSound->isPlaying()) {
        m_playSound->stop();
    } else if (m_cueTimer->isActive()) {
        stopCueTimer();
    } else {
        // play() updates the icon itself.
        play();
        return;
    }
    // Stopping the timer changes no sound, so nothing else would show the play icon again.
    onPlayChanged();
}

void AudioPlayer::onPlayChanged()
{
    const bool busy = m_playSound->isPlaying() || m_cueTimer->isActive();
    const QIcon &icon = busy ? m_stopIcon : m_playIcon;
    // The cache keys are compared, so the same icon is not set again on every call.
    if (m_playButton->icon().cacheKey() != icon.cacheKey())
        m_playButton->setIcon(icon);
}

void AudioPlayer::doBrowse()
{
    // The dialog opens in the folder stored by the last setPlayWav() of a non-empty path.
    const QString folder = m_settings ? SettingsKeys::read(*m_settings, SettingsKeys::WavBrowsePath) : QString();
    const QString title = tr("Wav file");
    const QString filter = QStringLiteral("*.wav");
    const QString file = m_fileChooser ? m_fileChooser(this, title, folder, filter)
                                       : QFileDialog::getOpenFileName(this, title, folder, filter);
    // A cancelled dialog gives an empty path, which is stored and leaves no play sound.
    if (m_settings)
        m_settings->setValue(SettingsKeys::PlayWavPath.name, file);
    setPlayWav(file);
}

void AudioPlayer::paintEvent(QPaintEvent *event)
{
    // A plain QWidget subclass draws no style-sheet background by itself.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.end();
    QWidget::paintEvent(event);
}
