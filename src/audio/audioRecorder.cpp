#include "audioRecorder.h"

#include "audioBlock.h"
#include "audioDeviceUtil.h"
#include "audioFileWriter.h"
#include "audiokeys.h"
#include "bw64chunks.h"
#include "bw64utils.h"
#include "frameRateFinder.h"
#include "pulseAudioSource.h"
#include "settingskeys.h"
#include "threadhandover.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <QSettings>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <ltc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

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

// Seconds of audio the take file's writer can hold while the disk is slow.
constexpr double WriterBufferSeconds = 8.0;
constexpr double SecondsPerDay = 24.0 * 60.0 * 60.0;

// The decoder stores the 80 bits of a word in the first ten bytes of its frame.
static_assert(sizeof(LTCFrame) >= 10);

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

AudioFileWriter::SampleType fileSampleType(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::Int16:
        return AudioFileWriter::SampleType::Int16;
    case QAudioFormat::Int32:
        return AudioFileWriter::SampleType::Int32;
    default:
        return AudioFileWriter::SampleType::Float;
    }
}

bool healthDiffers(const TimecodeHealth &a, const TimecodeHealth &b)
{
    return a.state != b.state || a.rate != b.rate || a.dropFrame != b.dropFrame
        || a.parityIgnored != b.parityIgnored;
}

} // namespace

AudioRecorder::AudioRecorder(QSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_timecodeChannelA(AudioKeys::TimecodeChannelNone)
    , m_timecodeChannelB(AudioKeys::TimecodeChannelNone)
    , m_levelsTimer(new QTimer(this))
    , m_timeOfDayMs([] { return qint64(QTime::currentTime().msecsSinceStartOfDay()); })
    , m_writerBufferSeconds(WriterBufferSeconds)
{
    TCValue::registerMetaType();
    TimecodeHealth::registerMetaType();
    qRegisterMetaType<QList<float>>("QList<float>");
    m_sinceBlock.start();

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
    m_router.finishAll();
    collectFinished();
    reapRetired(true);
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
    if (own == QThread::currentThread() || !own->isRunning()) {
        function();
        return;
    }
    // The call sees what this thread wrote before, and this thread what the call wrote.
    const char token = 0;
    threadhandover::handOver(&token);
    QMetaObject::invokeMethod(
        this,
        [&] {
            threadhandover::takeOver(&token);
            function();
            threadhandover::handOver(&token);
        },
        Qt::BlockingQueuedConnection);
    threadhandover::takeOver(&token);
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

qint64 AudioRecorder::bytesPerSecond() const
{
    const std::lock_guard locker(m_lock);
    return m_format.isValid() ? m_format.bytesForDuration(1000000) : 0;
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
    markTimecodeSilent();

    QString deviceName;
    QAudioFormat format;
    {
        const std::lock_guard locker(m_lock);
        deviceName = m_deviceName;
        format = m_format;
    }

    // The open file was laid out for the old device and format: blocks of another layout must
    // never go into it, so the take ends here, before anything of the new format arrives.
    const TakeFileRouter::File *recording = m_router.recording();
    if (recording && (deviceName != recording->device || format != recording->format)) {
        m_router.finishAll();
        collectFinished();
        Q_EMIT logMessage(tr("audio recording stopped: format changed"));
    }
    m_router.restartClock();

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
    markTimecodeSilent();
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
    const qint64 frames = fillReadBuffer(input, available, format);
    if (frames < 0)
        return;
    m_router.noteRead(frames, format.sampleRate());
    processBlock(m_readBuffer.constData(), frames, format);
    keepLeftover(frames, format);
}

qint64 AudioRecorder::fillReadBuffer(QIODevice &input, qint64 available, const QAudioFormat &format)
{
    const qint64 frameBytes = format.bytesPerFrame();
    if (available <= 0 || frameBytes <= 0)
        return -1;
    if (m_readBuffer.size() < m_pendingBytes + available)
        m_readBuffer.resize(m_pendingBytes + available);
    const qint64 read = input.read(m_readBuffer.data() + m_pendingBytes, available);
    if (read < 0) {
        // Nothing of a failed read is audio. The stream is asked again at its next readyRead;
        // a lasting failure shows as lost timecode.
        qWarning("Audio input read error: %s", qPrintable(input.errorString()));
        return -1;
    }
    m_pendingBytes += read;
    return m_pendingBytes / frameBytes;
}

void AudioRecorder::keepLeftover(qint64 frames, const QAudioFormat &format)
{
    // Reads need not end on a frame boundary. The start of a frame left over is kept for the
    // next read: dropping it would shift every later sample into the wrong channel.
    const qint64 used = frames * format.bytesPerFrame();
    m_pendingBytes -= used;
    if (m_pendingBytes > 0)
        std::memmove(m_readBuffer.data(), m_readBuffer.constData() + used,
                     std::size_t(m_pendingBytes));
}

void AudioRecorder::processBlock(const char *bytes, qint64 frameCount, const QAudioFormat &format)
{
    const int channels = format.channelCount();
    if (frameCount <= 0 || channels <= 0)
        return;
    m_sinceBlock.restart();
    m_blockClockMs = -1;
    const std::size_t count = std::size_t(frameCount) * std::size_t(channels);
    if (m_samples.size() < count)
        m_samples.resize(count);
    const float *samples = m_samples.data();
    AudioBlock::toFloat(format.sampleFormat(), bytes, count, m_samples.data());

    if (m_levels.size() != std::size_t(channels))
        m_levels.assign(std::size_t(channels), 0.0f);
    AudioBlock::raisePeaks(samples, std::size_t(frameCount), channels, m_levels.data());

    // The captured bytes themselves go to the take files: integer samples arrive there
    // unchanged.
    QStringList messages;
    m_router.route(bytes, frameCount, format, &messages);
    for (const QString &message : std::as_const(messages))
        Q_EMIT logMessage(message);
    collectFinished();

    const int sampleRate = format.sampleRate();
    const bool activeA = prepareDecoder(m_decoderA, m_timecodeChannelA.load(std::memory_order_relaxed),
                                        channels, sampleRate);
    const bool activeB = prepareDecoder(m_decoderB, m_timecodeChannelB.load(std::memory_order_relaxed),
                                        channels, sampleRate);
    condition(activeA, activeB, samples, frameCount, channels);
    if (activeA)
        decode(m_decoderA, frameCount, &AudioRecorder::onTimecodeA);
    if (activeB)
        decode(m_decoderB, frameCount, &AudioRecorder::onTimecodeB);
    updateOffsets();
    emitHealth(m_decoderA, false);
    emitHealth(m_decoderB, false);
}

bool AudioRecorder::prepareDecoder(Decoder &decoder, int channel, int channels, int sampleRate)
{
    const bool active = channel >= 0 && channel < channels && decoder.ltc;
    const int decoded = active ? channel : -1;
    if (decoded != decoder.channel || sampleRate != decoder.sampleRate) {
        // Another channel or input: what the gate and the finder learnt does not carry over.
        decoder.frontEnd.reset(sampleRate);
        decoder.gate.reset(sampleRate);
        decoder.finder->restartSequence();
        decoder.monitor.restart(active, sampleRate);
        decoder.channel = decoded;
        decoder.sampleRate = sampleRate;
    }
    return active;
}

void AudioRecorder::condition(bool activeA, bool activeB, const float *samples, qint64 frames,
                              int channels)
{
    const auto count = std::size_t(frames);
    for (Decoder *decoder : {&m_decoderA, &m_decoderB}) {
        if (decoder->samples.size() < count)
            decoder->samples.resize(count);
    }
    if (m_frontEndBypassed) {
        for (Decoder *decoder : {&m_decoderA, &m_decoderB}) {
            if (decoder->channel >= 0)
                decoder->peak = AudioBlock::extractLtcChannel(samples, count, channels,
                                                              decoder->channel,
                                                              decoder->samples.data());
        }
        return;
    }
    // Both timecode inputs in one pass where both are decoded: the front end filters two
    // channels in not much more time than one.
    if (activeA && activeB) {
        LtcFrontEnd::processPair(m_decoderA.frontEnd, m_decoderA.channel, m_decoderB.frontEnd,
                                 m_decoderB.channel, samples, count, channels,
                                 m_decoderA.samples.data(), m_decoderB.samples.data(),
                                 m_decoderA.peak, m_decoderB.peak);
        return;
    }
    for (Decoder *decoder : {&m_decoderA, &m_decoderB}) {
        if (decoder->channel >= 0)
            decoder->peak = decoder->frontEnd.process(samples, count, channels, decoder->channel,
                                                      decoder->samples.data());
    }
}

void AudioRecorder::decode(Decoder &decoder, qint64 frames,
                           void (AudioRecorder::*signal)(const TCValue &))
{
    decoder.monitor.beginBlock(decoder.position + frames);
    const float peak = decoder.peak;
    auto *conditioned = reinterpret_cast<ltcsnd_sample_t *>(decoder.samples.data());

    for (qint64 offset = 0; offset < frames; offset += DecoderSliceSamples) {
        const qint64 slice = std::min(DecoderSliceSamples, frames - offset);
        ltc_decoder_write(decoder.ltc, conditioned + offset, std::size_t(slice), decoder.position);
        decoder.position += slice;

        LTCFrameExt frame;
        while (ltc_decoder_read(decoder.ltc, &frame) > 0) {
            LtcFrameGate::Word word;
            std::memcpy(word.bits.data(), &frame.ltc, word.bits.size());
            word.startSample = frame.off_start;
            word.endSample = frame.off_end;
            word.reverse = frame.reverse != 0;
            const LtcFrameGate::Result result = decoder.gate.add(word);
            int rate = decoder.finder->baseRate();
            qint64 clockMs = 0;
            if (result.verdict == LtcFrameGate::Verdict::Published) {
                // The clock is read once per block, and only when a frame is published.
                if (m_blockClockMs < 0)
                    m_blockClockMs = m_timeOfDayMs();
                clockMs = m_blockClockMs;
                // The finder sees only published frames, and a wrap only where no frame was
                // missed right before it.
                if (!result.adjacent)
                    decoder.finder->restartSequence();
                decoder.finder->addFrame(result.value.frames);
                rate = decoder.finder->baseRate();
                TCValue timecode = result.value;
                timecode.rate = float(rate);
                Q_EMIT(this->*signal)(timecode);
            }
            decoder.monitor.addWord(result, word.startSample, rate, clockMs);
        }
        decoder.frontEnd.setFrameRate(decoder.gate.measuredFrameRate());
    }
    decoder.monitor.setParityIgnored(decoder.gate.parityIgnored());
    decoder.monitor.setFrontEnd(decoder.frontEnd.gainDb(), decoder.frontEnd.snrDb());
    decoder.monitor.endBlock(peak, m_frontEndBypassed ? peak >= 1.0f / 127.0f
                                                      : decoder.frontEnd.hasSignal());
}

void AudioRecorder::updateOffsets()
{
    TimecodeHealthMonitor &a = m_decoderA.monitor;
    TimecodeHealthMonitor &b = m_decoderB.monitor;
    const int rateA = a.health().rate;
    const int rateB = b.health().rate;
    // Both decoders have just taken in the same block: their positions are the same moment.
    double difference = a.secondsAt(m_decoderA.position) - b.secondsAt(m_decoderB.position);
    if (std::isnan(difference) || rateA <= 0 || rateB <= 0) {
        a.setOffsetToOther(std::numeric_limits<double>::quiet_NaN());
        b.setOffsetToOther(std::numeric_limits<double>::quiet_NaN());
        return;
    }
    difference = std::remainder(difference, SecondsPerDay);
    a.setOffsetToOther(difference * rateA);
    b.setOffsetToOther(-difference * rateB);
}

void AudioRecorder::emitHealth(Decoder &decoder, bool force)
{
    for (const TimecodeEvent &event : decoder.monitor.takeEvents())
        Q_EMIT timecodeEvent(event);
    const TimecodeHealth &health = decoder.monitor.health();
    const bool periodic = decoder.monitor.isActive()
        && decoder.position - decoder.emittedAt >= std::max(decoder.sampleRate, 2) / 2;
    if (force || periodic || !decoder.everEmitted || healthDiffers(health, decoder.emitted)) {
        decoder.emitted = health;
        decoder.emittedAt = decoder.position;
        decoder.everEmitted = true;
        Q_EMIT timecodeHealthChanged(health);
    }
}

void AudioRecorder::markTimecodeSilent()
{
    for (Decoder *decoder : {&m_decoderA, &m_decoderB}) {
        if (!decoder->monitor.isActive())
            continue;
        decoder->monitor.markSilent();
        emitHealth(*decoder, false);
    }
}

void AudioRecorder::doLevelsUpdate()
{
    Q_EMIT updateLevels(QList<float>(m_levels.begin(), m_levels.end()));
    for (float &level : m_levels)
        level = std::max(level - LevelFallPerTick, 0.0f);
    // An input that delivers nothing at all carries no timecode either.
    if (m_sinceBlock.elapsed() > TimecodeHealthMonitor::SignalHoldMs)
        markTimecodeSilent();
    m_router.finishOverdue();
    collectFinished();
    reapRetired(false);
}

void AudioRecorder::handleStateChanged(QAudio::State)
{
}

bool AudioRecorder::startRecording(TCValue startTimecode, QString deviceName, QString filePath)
{
    // The take starts with the frame captured now, whenever the recorder's thread gets to it.
    const auto moment = TakeFileRouter::Clock::now();
    m_router.requestStart(moment);
    std::shared_ptr<AudioFileWriter> writer;
    runOnRecorderThread(
        [&] { writer = beginRecording(startTimecode, deviceName, filePath, moment); });
    if (!writer)
        return false;
    // The file is created on the writer's thread; meanwhile the take's audio is buffered.
    const bool opened = writer->waitOpened();
    bool started = false;
    std::vector<std::shared_ptr<AudioFileWriter>> ending;
    runOnRecorderThread([&] {
        started = completeRecording(writer, opened);
        ending = m_router.endingWriters();
    });
    waitForFiles(ending);
    return started;
}

void AudioRecorder::setNextTakeIxml(const IxmlMetadata &take)
{
    const std::lock_guard locker(m_lock);
    m_nextIxml = take;
}

bool AudioRecorder::updateTakeIxml(const QString &note, bool circled)
{
    std::shared_ptr<AudioFileWriter> writer;
    IxmlMetadata ixml;
    {
        const std::lock_guard locker(m_lock);
        writer = m_lastIxmlWriter.lock();
        if (!writer)
            return false;
        m_lastIxml.note = note;
        m_lastIxml.circled = circled;
        ixml = m_lastIxml;
    }
    return writer->updateMetadata(ixml.document(IxmlMetadata::ReservedBytes).toStdString());
}

void AudioRecorder::stopRecording()
{
    // The take ends with the frame captured now, whenever the recorder's thread gets to it and
    // whatever the input still holds back.
    const auto moment = TakeFileRouter::Clock::now();
    m_router.requestStop(moment);
    std::vector<std::shared_ptr<AudioFileWriter>> ending;
    runOnRecorderThread([&] {
        doRead();
        const auto stop = m_router.takeStopRequest();
        // Without an input nothing more will come: the take ends with what it has.
        const qint64 end = isListening() ? m_router.frameAt(stop, m_captureFormat.sampleRate())
                                         : m_router.position();
        m_router.endRecording(end, stop + TakeFileRouter::StopGrace);
        collectFinished();
        ending = m_router.endingWriters();
    });
    waitForFiles(ending);
}

void AudioRecorder::waitForFiles(const std::vector<std::shared_ptr<AudioFileWriter>> &ending)
{
    // Files that still wait for their last frames from the input get them within the grace
    // time; after that they are finalised with what they have.
    const auto deadline = TakeFileRouter::Clock::now() + TakeFileRouter::StopGrace;
    for (const auto &writer : ending) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - TakeFileRouter::Clock::now());
        if (!writer->waitFinished(int(std::max<qint64>(0, left.count()))))
            runOnRecorderThread([&] {
                m_router.finishOverdue(deadline);
                collectFinished();
            });
    }
    std::vector<RetiredWriter> closing;
    runOnRecorderThread([&] { closing.swap(m_retired); });
    for (const RetiredWriter &retired : closing) {
        retired.writer->waitFinished();
        reportUnfinalised(*retired.writer, retired.reported);
    }
}

void AudioRecorder::collectFinished()
{
    for (TakeFileRouter::File &file : m_router.takeFinished())
        m_retired.push_back({std::move(file.writer), std::move(file.reported)});
}

std::shared_ptr<AudioFileWriter>
AudioRecorder::beginRecording(const TCValue &startTimecode, const QString &deviceName,
                              const QString &filePath, TakeFileRouter::Clock::time_point moment)
{
    if (!isListening()) {
        m_router.completeStarting(nullptr, false, {});
        Q_EMIT errorMessage(tr("No device when starting audio"));
        return nullptr;
    }

    try {
        const std::vector<std::uint8_t> umid = makeUmid();
        std::vector<std::shared_ptr<bw64::Chunk>> chunks;
        const int channels = m_captureFormat.channelCount();
        const int sampleRate = m_captureFormat.sampleRate();
        const int bitDepth = m_captureFormat.bytesPerSample() * 8;

        IxmlMetadata ixml;
        {
            const std::lock_guard locker(m_lock);
            ixml = m_nextIxml;
        }
        ixml.sampleRate = sampleRate;
        ixml.bitDepth = bitDepth;
        ixml.trackNames = IxmlMetadata::trackNamesFor(channels, m_timecodeChannelA.load(), m_timecodeChannelB.load());
        if (startTimecode.rate > 0) {
            TCValue latest;
            {
                const std::lock_guard locker(m_lock);
                latest = m_timecode;
            }
            // The same time stamp in both chunks.
            ixml.samplesSinceMidnight = timeReference(latest, startTimecode.rate, sampleRate);
            ixml.timecodeRate = IxmlMetadata::rateFraction(startTimecode.rate, startTimecode.dropFrame);
            ixml.dropFrame = startTimecode.dropFrame;
            const QDateTime now = QDateTime::currentDateTime();
            const QString description =
                QString::fromLatin1(AudioKeys::Bext::DescriptionFormat).arg(sampleRate);
            chunks.push_back(std::make_shared<bw64::BextChunk>(
                description.toUtf8().toStdString(), AudioKeys::Bext::Originator,
                deviceName.toUtf8().toStdString(),
                now.date().toString(QLatin1String(AudioKeys::Bext::DateFormat)).toStdString(),
                now.time().toString(QLatin1String(AudioKeys::Bext::TimeFormat)).toStdString(),
                ixml.samplesSinceMidnight,
                std::uint16_t(AudioKeys::Bext::Version), umid, 0, 0, 0, 0, 0,
                std::vector<char>()));
        }
        // Refuses a format the file cannot take before any file, or the running take, is touched.
        [[maybe_unused]] const bw64::FormatInfoChunk check{
            std::uint16_t(channels), std::uint32_t(sampleRate), std::uint16_t(bitDepth)};

        // What the input holds goes where it belongs first: the running take's part into it,
        // the new take's part kept for it.
        doRead();
        const qint64 first = m_router.frameAt(moment, sampleRate);

        // Opening the running take's own file again would truncate it under its writer: that
        // take ends first, and the new file is created once it is finalised.
        std::shared_ptr<AudioFileWriter> replaced;
        const TakeFileRouter::File *recording = m_router.recording();
        if (recording && isSameFile(recording->path, filePath)) {
            replaced = recording->writer;
            m_router.endRecording(first, moment + TakeFileRouter::StopGrace);
            collectFinished();
        }
        AudioFileWriter::Options options;
        options.bufferSeconds = m_writerBufferSeconds.load();
        options.writeDelayMs = m_writerDelayMs.load();
        const QByteArray document = ixml.document(IxmlMetadata::ReservedBytes);
        options.metadata = std::make_shared<bw64::ReservedChunk>(
            bw64::utils::fourCC("iXML"), std::uint64_t(IxmlMetadata::ReservedBytes), document.toStdString());
        auto writer = std::make_shared<AudioFileWriter>(
            filePath.toUtf8().toStdString(), fileSampleType(m_captureFormat.sampleFormat()),
            channels, sampleRate, bitDepth, std::move(chunks), options, std::move(replaced));

        TakeFileRouter::File file;
        file.writer = writer;
        file.path = filePath;
        file.format = m_captureFormat;
        file.device = m_captureDevice;
        file.first = first;
        m_router.addStarting(std::move(file));
        {
            const std::lock_guard locker(m_lock);
            m_lastIxml = ixml;
            m_lastIxmlWriter = writer;
        }
        return writer;
    } catch (const std::exception &error) {
        m_router.completeStarting(nullptr, false, {});
        const QString text = QString::fromStdString(error.what());
        Q_EMIT logMessage(text);
        Q_EMIT recordingFailed(text);
        Q_EMIT errorMessage(tr("Could not record audio: %1").arg(text));
        return nullptr;
    }
}

bool AudioRecorder::completeRecording(const std::shared_ptr<AudioFileWriter> &writer, bool opened)
{
    const TakeFileRouter::File *starting = m_router.starting();
    QString failure;
    if (!starting || starting->writer != writer)
        failure = tr("the audio input changed while the recording started");
    else if (!opened)
        failure = QString::fromStdString(writer->error());
    m_router.completeStarting(writer, failure.isEmpty(), failure.toStdString());
    collectFinished();
    if (!failure.isEmpty()) {
        Q_EMIT logMessage(failure);
        Q_EMIT recordingFailed(failure);
        Q_EMIT errorMessage(tr("Could not record audio: %1").arg(failure));
        return false;
    }
    Q_EMIT recordingStarted();
    return true;
}

void AudioRecorder::reapRetired(bool wait)
{
    for (auto it = m_retired.begin(); it != m_retired.end();) {
        if (wait)
            it->writer->waitFinished();
        if (!it->writer->isFinished()) {
            ++it;
            continue;
        }
        reportUnfinalised(*it->writer, it->reported);
        it = m_retired.erase(it);
    }
}

void AudioRecorder::reportUnfinalised(const AudioFileWriter &writer, const std::string &reported)
{
    const std::string error = writer.error();
    if (error.empty() || error == reported)
        return;
    Q_EMIT logMessage(tr("The audio file %1 could not be finalised: %2")
                          .arg(QString::fromStdString(writer.path()),
                               QString::fromStdString(error)));
}

void AudioRecorder::setTimeOfDaySource(std::function<qint64()> msecsSinceStartOfDay)
{
    m_timeOfDayMs = std::move(msecsSinceStartOfDay);
}

void AudioRecorder::setWriterDelayForTest(int ms)
{
    m_writerDelayMs.store(ms);
    runOnRecorderThread([this, ms] {
        if (const TakeFileRouter::File *recording = m_router.recording())
            recording->writer->setWriteDelay(ms);
    });
}

void AudioRecorder::setWriterBufferSecondsForTest(double seconds)
{
    m_writerBufferSeconds.store(seconds);
}
