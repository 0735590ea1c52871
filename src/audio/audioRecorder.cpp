#include "audioRecorder.h"

#include "audioBlock.h"
#include "audioDeviceUtil.h"
#include "audiokeys.h"
#include "bw64chunks.h"
#include "bw64writer.h"
#include "frameRateFinder.h"
#include "pulseAudioSource.h"
#include "settingskeys.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <ltc.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>

namespace {

constexpr int LevelsIntervalMs = 50;
constexpr float LevelFallPerTick = 0.3f;

// libltc's hint of audio samples per video frame (48000 / 25; the decoder follows the real
// speed by itself) and how many decoded frames it queues.
constexpr int DecoderSamplesPerFrame = 1920;
constexpr int DecoderQueueFrames = 32;
// libltc silently overwrites its oldest queued frame once the queue is full, so a long block
// (the backlog after a stall) is fed in slices that each hold far fewer than 32 frames, and the
// queue is emptied after every slice. 4800 samples are 100 ms at 48 kHz.
constexpr qint64 DecoderSliceSamples = 4800;

constexpr int UmidRandomBytes = 32;

std::optional<QAudioFormat::SampleFormat> sampleFormatForCode(int code)
{
    switch (code) {
    case 0:
        return QAudioFormat::Float;
    case 8:
        return QAudioFormat::UInt8;
    case 16:
        return QAudioFormat::Int16;
    case 32:
        return QAudioFormat::Int32;
    default:
        return std::nullopt;
    }
}

// The bext UMID: 32 bytes from the minimal-standard generator seeded from the platform's
// non-deterministic source, 32 zero bytes.
std::vector<std::uint8_t> makeUmid()
{
    std::vector<std::uint8_t> umid(bw64::BextChunk::umidSize, 0);
    std::random_device entropy;
    std::minstd_rand0 generator(entropy());
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < UmidRandomBytes; ++i)
        umid[std::size_t(i)] = std::uint8_t(byte(generator));
    return umid;
}

// Samples since midnight one frame after `latest`, at `rate` frames per second: the frame count
// + 1 in single precision, everything else in double, truncated.
std::uint64_t timeReference(const TCValue &latest, float rate, int sampleRate)
{
    const double seconds = latest.hours * 60.0 * 60.0
        + (latest.minutes * 60.0
           + (latest.seconds + double(float(latest.frames + 1)) / double(rate)));
    const double samples = double(sampleRate) * seconds;
    return samples > 0.0 ? std::uint64_t(samples) : 0;
}

bool isSameFile(const QString &a, const QString &b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

AudioRecorder::AudioRecorder(QSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_timecodeChannelA(AudioKeys::TimecodeChannelNone)
    , m_timecodeChannelB(AudioKeys::TimecodeChannelNone)
    , m_levelsTimer(new QTimer(this))
{
    TCValue::registerMetaType();
    qRegisterMetaType<QList<float>>("QList<float>");

    m_deviceName = SettingsKeys::read(*m_settings, SettingsKeys::AudioDeviceName);

    m_decoderA.finder = new FrameRateFinder(this);
    m_decoderB.finder = new FrameRateFinder(this);
    m_decoderA.ltc = ltc_decoder_create(DecoderSamplesPerFrame, DecoderQueueFrames);
    m_decoderB.ltc = ltc_decoder_create(DecoderSamplesPerFrame, DecoderQueueFrames);

    m_levelsTimer->setInterval(LevelsIntervalMs);
    connect(m_levelsTimer, &QTimer::timeout, this, &AudioRecorder::doLevelsUpdate);
    connect(m_decoderA.finder, &FrameRateFinder::onFrameRateChange, this,
            &AudioRecorder::onFrameRateChangeA);
    connect(m_decoderB.finder, &FrameRateFinder::onFrameRateChange, this,
            &AudioRecorder::onFrameRateChangeB);
    // Emitted on any thread; delivered (queued when needed) on the recorder's.
    connect(this, &AudioRecorder::restartAudio, this, &AudioRecorder::startListening);
}

AudioRecorder::~AudioRecorder()
{
    stopListening();
    finishRecording();
    if (m_decoderA.ltc)
        ltc_decoder_free(m_decoderA.ltc);
    if (m_decoderB.ltc)
        ltc_decoder_free(m_decoderB.ltc);
}

void AudioRecorder::init()
{
    using namespace SettingsKeys;
    m_timecodeChannelA.store(read(*m_settings, AudioTimecodeA));
    m_timecodeChannelB.store(read(*m_settings, AudioTimecodeB));
    {
        const std::lock_guard locker(m_lock);
        m_format.setSampleRate(read(*m_settings, AudioSampleRate));
        if (const auto format = sampleFormatForCode(read(*m_settings, AudioSampleSize)))
            m_format.setSampleFormat(*format);
    }
    selectDevice(read(*m_settings, AudioDeviceName), read(*m_settings, AudioChannels));
    Q_EMIT restartAudio();
}

template<typename Function>
void AudioRecorder::runOnRecorderThread(Function function)
{
    QThread *own = thread();
    // A recorder whose thread has not started or has finished processes no block meanwhile, so
    // the work can run right here; waiting for that thread would never end.
    if (own == QThread::currentThread() || !own->isRunning())
        function();
    else
        QMetaObject::invokeMethod(this, function, Qt::BlockingQueuedConnection);
}

void AudioRecorder::setTimecodeChannelA(int channel)
{
    m_settings->setValue(SettingsKeys::AudioTimecodeA.name, channel);
    m_timecodeChannelA.store(channel);
}

void AudioRecorder::setTimecodeChannelB(int channel)
{
    m_settings->setValue(SettingsKeys::AudioTimecodeB.name, channel);
    m_timecodeChannelB.store(channel);
}

void AudioRecorder::setSampleRate(int sampleRate)
{
    m_settings->setValue(SettingsKeys::AudioSampleRate.name, sampleRate);
    {
        const std::lock_guard locker(m_lock);
        m_format.setSampleRate(sampleRate);
    }
    Q_EMIT restartAudio();
}

void AudioRecorder::setSampleSize(int sampleSize)
{
    m_settings->setValue(SettingsKeys::AudioSampleSize.name, sampleSize);
    if (const auto format = sampleFormatForCode(sampleSize)) {
        const std::lock_guard locker(m_lock);
        m_format.setSampleFormat(*format);
    }
    Q_EMIT restartAudio();
}

void AudioRecorder::setInputDevice(QString device, int channels)
{
    m_settings->setValue(SettingsKeys::AudioDeviceName.name, device);
    m_settings->setValue(SettingsKeys::AudioChannels.name, channels);
    selectDevice(device, channels);
    Q_EMIT restartAudio();
}

// The device's preferred format with the rate and sample format kept and the channel count
// requested: in effect only the channel count and the device name change.
void AudioRecorder::selectDevice(const QString &device, int channels)
{
    const QAudioDevice input = VeskUtil::audioInputDevice(device);
    const QAudioFormat preferred = input.isNull() ? QAudioFormat() : input.preferredFormat();
    const std::lock_guard locker(m_lock);
    const QAudioFormat::SampleFormat sampleFormat = m_format.sampleFormat();
    const int sampleRate = m_format.sampleRate();
    m_deviceName = device;
    m_format = preferred;
    m_format.setChannelCount(channels);
    m_format.setSampleFormat(sampleFormat);
    m_format.setSampleRate(sampleRate);
}

void AudioRecorder::setTimecode(TCValue timecode)
{
    const std::lock_guard locker(m_lock);
    m_timecode = timecode;
}

int AudioRecorder::frameRateA() const
{
    return m_decoderA.finder->baseRate();
}

int AudioRecorder::frameRateB() const
{
    return m_decoderB.finder->baseRate();
}

QString AudioRecorder::getDeviceName() const
{
    const std::lock_guard locker(m_lock);
    return m_deviceName;
}

int AudioRecorder::getSampleSize() const
{
    const std::lock_guard locker(m_lock);
    return int(m_format.sampleFormat());
}

bool AudioRecorder::isListening() const
{
    return m_input != nullptr;
}

void AudioRecorder::releaseSource()
{
    if (m_input)
        disconnect(m_input, nullptr, this, nullptr);
    m_input = nullptr;
    m_pendingBytes = 0;
    if (m_audioSource) {
        m_audioSource->stop();
        m_audioSource->deleteLater();
        m_audioSource = nullptr;
    }
    if (m_pulseSource) {
        m_pulseSource->stop();
        m_pulseSource->deleteLater();
        m_pulseSource = nullptr;
    }
}

void AudioRecorder::startListening()
{
    Q_EMIT errorMessage(QString());
    m_levelsTimer->stop();
    releaseSource();

    QString deviceName;
    QAudioFormat format;
    {
        const std::lock_guard locker(m_lock);
        deviceName = m_deviceName;
        format = m_format;
    }

    // The open file was laid out for the old device and format: blocks of another layout must
    // never go into it, so the take ends here, before anything of the new format arrives.
    if (m_writer && (deviceName != m_recordDevice || format != m_recordFormat)) {
        finishRecording();
        Q_EMIT logMessage(tr("audio recording stopped: format changed"));
    }

    if (deviceName == AudioKeys::NoDevice) {
        qDebug("No input device");
        return;
    }
    if (!format.isValid()) {
        qDebug("Invalid audio format");
        return;
    }
    const QAudioDevice device = VeskUtil::audioInputDevice(deviceName);
    if (device.isNull()) {
        Q_EMIT errorMessage(tr("No audio device"));
        return;
    }
    if (!device.isFormatSupported(format)) {
        Q_EMIT errorMessage(tr("Audio format is not supported"));
        return;
    }

    if (PulseAudioSource::isNeededFor(device, format.channelCount())) {
        m_pulseSource = new PulseAudioSource(device.id(), format, this);
        m_input = m_pulseSource->start();
        if (!m_input) {
            Q_EMIT errorMessage(
                tr("Could not start the audio input: %1").arg(m_pulseSource->errorString()));
            return; // released at the next start
        }
    } else {
        m_audioSource = new QAudioSource(device, format, this);
        if (m_audioSource->isNull())
            return; // released at the next start
        connect(m_audioSource, &QAudioSource::stateChanged, this,
                &AudioRecorder::handleStateChanged);
        m_input = m_audioSource->start();
        if (!m_input)
            return;
        m_audioSource->setVolume(1.0);
    }
    connect(m_input, &QIODevice::readyRead, this, &AudioRecorder::doRead);
    m_captureFormat = format;
    m_captureDevice = deviceName;

    m_levels.assign(std::size_t(format.channelCount()), 0.0f);
    m_levelsTimer->start();
    m_decoderA.finder->enable(true);
    m_decoderB.finder->enable(true);
}

void AudioRecorder::stopListening()
{
    m_levelsTimer->stop();
    releaseSource();
    m_decoderA.finder->enable(false);
    m_decoderB.finder->enable(false);
}

void AudioRecorder::doRead()
{
    if (!m_input)
        return;
    const qint64 available =
        m_audioSource ? m_audioSource->bytesAvailable() : m_pulseSource->bytesAvailable();
    readInput(*m_input, available, m_captureFormat);
}

void AudioRecorder::readInput(QIODevice &input, qint64 available, const QAudioFormat &format)
{
    const qint64 frameBytes = format.bytesPerFrame();
    if (available <= 0 || frameBytes <= 0)
        return;
    if (m_readBuffer.size() < m_pendingBytes + available)
        m_readBuffer.resize(m_pendingBytes + available);
    const qint64 read = input.read(m_readBuffer.data() + m_pendingBytes, available);
    if (read < 0) {
        // Nothing of a failed read is audio. The stream is asked again at its next readyRead;
        // a lasting failure shows as lost timecode.
        qWarning("Audio input read error: %s", qPrintable(input.errorString()));
        return;
    }

    // Reads need not end on a frame boundary. The start of a frame left over is kept for the
    // next read: dropping it would shift every later sample into the wrong channel.
    const qint64 total = m_pendingBytes + read;
    const qint64 frames = total / frameBytes;
    processBlock(m_readBuffer.constData(), frames, format);
    m_pendingBytes = total - frames * frameBytes;
    if (m_pendingBytes > 0)
        std::memmove(m_readBuffer.data(), m_readBuffer.constData() + frames * frameBytes,
                     std::size_t(m_pendingBytes));
}

void AudioRecorder::processBlock(const char *bytes, qint64 frameCount, const QAudioFormat &format)
{
    const int channels = format.channelCount();
    if (frameCount <= 0 || channels <= 0)
        return;
    const std::size_t count = std::size_t(frameCount) * std::size_t(channels);
    if (m_samples.size() < count)
        m_samples.resize(count);
    const float *samples = m_samples.data();
    AudioBlock::toFloat(format.sampleFormat(), bytes, count, m_samples.data());

    if (m_levels.size() != std::size_t(channels))
        m_levels.assign(std::size_t(channels), 0.0f);
    AudioBlock::raisePeaks(samples, std::size_t(frameCount), channels, m_levels.data());

    if (m_writer) {
        try {
            m_writer->write(samples, std::uint64_t(frameCount));
            // About once a second the file on disk is made complete, so that a crash costs at
            // most the last second of the take.
            if (m_writer->framesWritten() - m_framesAtHeaderUpdate >= m_writer->sampleRate()) {
                m_writer->updateHeader();
                m_framesAtHeaderUpdate = m_writer->framesWritten();
            }
        } catch (const std::exception &error) {
            Q_EMIT logMessage(QString::fromStdString(error.what()));
            finishRecording();
        }
    }

    const int channelA = m_timecodeChannelA.load(std::memory_order_relaxed);
    if (channelA >= 0 && channelA < channels)
        decode(m_decoderA, channelA, samples, frameCount, channels, &AudioRecorder::onTimecodeA);
    const int channelB = m_timecodeChannelB.load(std::memory_order_relaxed);
    if (channelB >= 0 && channelB < channels)
        decode(m_decoderB, channelB, samples, frameCount, channels, &AudioRecorder::onTimecodeB);
}

void AudioRecorder::decode(Decoder &decoder, int channel, const float *samples, qint64 frames,
                           int channels, void (AudioRecorder::*signal)(const TCValue &))
{
    if (!decoder.ltc)
        return;
    const qint64 sliceMax = std::min(frames, DecoderSliceSamples);
    if (m_ltcBuffer.size() < sliceMax)
        m_ltcBuffer.resize(sliceMax);
    auto *buffer = reinterpret_cast<ltcsnd_sample_t *>(m_ltcBuffer.data());

    for (qint64 offset = 0; offset < frames; offset += DecoderSliceSamples) {
        const qint64 slice = std::min(DecoderSliceSamples, frames - offset);
        AudioBlock::extractLtcChannel(samples + offset * channels, std::size_t(slice), channels,
                                      channel, buffer);
        ltc_decoder_write(decoder.ltc, buffer, std::size_t(slice), decoder.position);
        decoder.position += slice;

        LTCFrameExt frame;
        while (ltc_decoder_read(decoder.ltc, &frame) > 0) {
            SMPTETimecode time;
            ltc_frame_to_time(&time, &frame.ltc, LTC_USE_DATE);
            decoder.finder->addFrame(time.frame);
            const TCValue timecode(time.hours, time.mins, time.secs, time.frame,
                                   float(decoder.finder->baseRate()), frame.ltc.dfbit != 0);
            Q_EMIT(this->*signal)(timecode);
        }
    }
}

void AudioRecorder::doLevelsUpdate()
{
    Q_EMIT updateLevels(QList<float>(m_levels.begin(), m_levels.end()));
    for (float &level : m_levels)
        level = std::max(level - LevelFallPerTick, 0.0f);
}

void AudioRecorder::handleStateChanged(QAudio::State)
{
}

bool AudioRecorder::startRecording(TCValue startTimecode, QString deviceName, QString filePath)
{
    bool started = false;
    runOnRecorderThread([&] { started = startRecordingHere(startTimecode, deviceName, filePath); });
    return started;
}

void AudioRecorder::stopRecording()
{
    runOnRecorderThread([this] { finishRecording(); });
}

bool AudioRecorder::startRecordingHere(const TCValue &startTimecode, const QString &deviceName,
                                       const QString &filePath)
{
    if (!isListening()) {
        Q_EMIT errorMessage(tr("No device when starting audio"));
        return false;
    }

    try {
        const std::vector<std::uint8_t> umid = makeUmid();
        std::vector<std::shared_ptr<bw64::Chunk>> chunks;
        const int channels = m_captureFormat.channelCount();
        const int sampleRate = m_captureFormat.sampleRate();
        const int bitDepth = m_captureFormat.bytesPerSample() * 8;

        if (startTimecode.rate > 0) {
            TCValue latest;
            {
                const std::lock_guard locker(m_lock);
                latest = m_timecode;
            }
            const QDateTime now = QDateTime::currentDateTime();
            const QString description =
                QString::fromLatin1(AudioKeys::Bext::DescriptionFormat).arg(sampleRate);
            chunks.push_back(std::make_shared<bw64::BextChunk>(
                description.toUtf8().toStdString(), AudioKeys::Bext::Originator,
                deviceName.toUtf8().toStdString(),
                now.date().toString(QLatin1String(AudioKeys::Bext::DateFormat)).toStdString(),
                now.time().toString(QLatin1String(AudioKeys::Bext::TimeFormat)).toStdString(),
                timeReference(latest, startTimecode.rate, sampleRate),
                std::uint16_t(AudioKeys::Bext::Version), umid, 0, 0, 0, 0, 0,
                std::vector<char>()));
        }

        // The new file replaces a running take. Opening the running take's own file again would
        // truncate it under its writer, so that one is finalised first, once nothing but the
        // file itself can still fail.
        if (m_writer && isSameFile(m_recordPath, filePath)) {
            // Refuses an unusable format (throws) before the running take is touched.
            [[maybe_unused]] const bw64::FormatInfoChunk check{
                std::uint16_t(channels), std::uint32_t(sampleRate), std::uint16_t(bitDepth)};
            finishRecording();
        }
        auto writer = std::make_unique<bw64::Bw64Writer>(
            filePath.toUtf8().constData(), static_cast<unsigned short>(channels),
            static_cast<unsigned int>(sampleRate), static_cast<unsigned short>(bitDepth),
            std::move(chunks));

        std::unique_ptr<bw64::Bw64Writer> previous = std::move(m_writer);
        const QString previousPath = m_recordPath;
        m_writer = std::move(writer);
        m_recordPath = filePath;
        m_recordFormat = m_captureFormat;
        m_recordDevice = m_captureDevice;
        m_framesAtHeaderUpdate = 0;
        if (previous)
            closeWriter(std::move(previous), previousPath);
    } catch (const std::exception &error) {
        const QString text = QString::fromStdString(error.what());
        Q_EMIT logMessage(text);
        Q_EMIT recordingFailed(text);
        Q_EMIT errorMessage(tr("Could not record audio: %1").arg(text));
        return false;
    }

    Q_EMIT recordingStarted();
    return true;
}

void AudioRecorder::finishRecording()
{
    if (!m_writer)
        return;
    closeWriter(std::move(m_writer), m_recordPath);
    m_recordPath.clear();
}

void AudioRecorder::closeWriter(std::unique_ptr<bw64::Bw64Writer> writer, const QString &path)
{
    try {
        writer->close();
    } catch (const std::exception &error) {
        Q_EMIT logMessage(tr("The audio file %1 could not be finalised: %2")
                              .arg(path, QString::fromStdString(error.what())));
    }
}
