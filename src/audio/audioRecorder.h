#pragma once

#include "ixmlmetadata.h"
#include "ltcFrameGate.h"
#include "ltcFrontEnd.h"
#include "takeFileRouter.h"
#include "timecodeHealth.h"
#include "timecodeHealthMonitor.h"
#include "timecodevalue.h"

#include <QAudio>
#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AudioFileWriter;
class FrameRateFinder;
class PulseAudioSource;
class QAudioSource;
class QIODevice;
class QSettings;
class QTimer;
struct LTCDecoder;

// The one audio input of the program. While it runs it listens to the selected input device and,
// on every block of samples, keeps a peak level per channel for the meters, decodes linear
// timecode (LTC) on up to two chosen channels (timecode A and B), each with a FrameRateFinder
// for its rate, and, while a take is recorded, hands the block to the take file's writer.
//
// Timecode. Each decoded LTC word passes an LtcFrameGate: only plausible frames are published
// (onTimecodeA/B) and given to the frame-rate finder; the rest are counted as refused. A
// TimecodeHealthMonitor per source follows its state, level, refusals and lock changes, which
// reach the program as timecodeHealthChanged() (on every change of state, rate or drop-frame
// flag, and every half second of audio) and timecodeEvent().
//
// Take files. The file is written by an AudioFileWriter on a thread of its own, so the disk never
// holds up capture, timecode or levels. Integer samples reach the file exactly as captured. A take
// starts with the first sample captured after startRecording() was called and ends with the last
// one captured before stopRecording() was: what the input had buffered is taken in first.
//
// Threads. The owner creates the recorder, moves it to a QThread of its own, starts that thread
// and calls init(). From then on:
// - every slot below that processes audio (startListening, stopListening, doRead,
//   doLevelsUpdate) runs on the recorder's thread only; configuration changes reach it through
//   restartAudio(), which is connected to startListening();
// - the setters, init(), setTimecode(), startRecording(), stopRecording() and the getters may be
//   called from any thread (the main window calls them from the main thread). Channels are
//   atomic; format, device name and timecode are guarded by one small lock; recording start and
//   stop hand the writer over on the recorder's thread, the caller waiting for the result; the
//   caller then waits for the file to be created or finalised, so the recorder's thread never
//   waits for the disk;
// - every signal but restartAudio() is emitted on the recorder's thread and reaches receivers
//   elsewhere queued (TCValue, QList<float>, TimecodeHealth and TimecodeEvent are registered for
//   that), except the logMessage() that reports a file that could not be finalised after a
//   stop or a replacing start, which the caller of stopRecording()/startRecording() emits.
//   restartAudio() is emitted by the caller of a setter and reaches startListening() queued on
//   the recorder's thread.
// - the settings store is only touched by the calling thread of the constructor, init() and the
//   setters (the main thread), never by the recorder's thread.
// Destroy the recorder on its own thread: deleteLater() before that thread quits. Destruction
// finalises a file being recorded.
//
// Errors never leave as exceptions: the file writer's are caught here and become signals.
class AudioRecorder : public QObject
{
    Q_OBJECT

public:
    // `settings` is shared, not owned, and must outlive the recorder.
    explicit AudioRecorder(QSettings *settings, QObject *parent = nullptr);
    ~AudioRecorder() override;

    // Reads the timecode channels, rate, sample size, device and channel count from the settings
    // (without writing them) and asks for listening to start. Call from the owner's thread once
    // the recorder's thread runs.
    void init();

    // Starts a take file at `filePath` (full path) for `deviceName` (the bext originator
    // reference). Only the rate of `startTimecode` is used: above 0 the file gets a bext chunk
    // whose time reference lies one frame after the latest timecode set with setTimecode();
    // otherwise (no running timecode A) no bext chunk. A take already being recorded is
    // finalised once the new file exists. Returns true and emits recordingStarted() when the
    // file and its header were written. On failure: false; errorMessage() for "not listening",
    // else logMessage(), recordingFailed() and errorMessage() with the reason; a take already
    // running goes on. Any thread; returns once done on the recorder's thread.
    bool startRecording(TCValue startTimecode, QString deviceName, QString filePath);
    // The take the next startRecording() records, for its file's "iXML" chunk: project, scene,
    // take, tape, note and circled. The recorder adds the speed (the start timecode's rate, the
    // sample rate, the same time stamp as bext's time reference) and the track names (LTC A and
    // B on their channels). Any thread.
    void setNextTakeIxml(const IxmlMetadata &take);
    // The file recorded last gets its iXML again with this note and select (at the take's stop:
    // as they stand then). Never waits: the file's writer thread writes it, before it finalises
    // the file. False when there is no such file or it is finalised already. Any thread.
    bool updateTakeIxml(const QString &note, bool circled);
    // Takes in what the input has buffered, then finalises and closes the take file, if there is
    // one; otherwise does nothing. A failure to finalise is reported by logMessage(). Any thread;
    // returns once every take file is closed.
    void stopRecording();

    // The latest timecode A (the main window pushes it every clock tick); used when a recording
    // starts. Any thread.
    void setTimecode(TCValue timecode);

    // Frames per second detected on timecode A (B): 0 while unknown or lost. Any thread.
    int frameRateA() const;
    int frameRateB() const;
    // Description of the selected input, "---" for none. Any thread.
    QString getDeviceName() const;
    // The requested capture sample format as Qt's enumeration value (1 unsigned 8-bit, 2 signed
    // 16-bit, 3 signed 32-bit, 4 float; 0 unknown). Any thread.
    int getSampleSize() const;
    // Bytes the recording writes per second at the current input format.
    qint64 bytesPerSecond() const;

    // Reads up to `available` bytes of `format` from `input` and processes the whole frames; the
    // start of a frame left over waits for the next read. doRead() calls it with the running
    // capture; tests call it with a stream of their own. Recorder's thread only.
    void readInput(QIODevice &input, qint64 available, const QAudioFormat &format);
    // Processes `frameCount` whole interleaved frames of `format`: levels, the take file and both
    // timecode decoders. Benchmarks feed it from memory. Recorder's thread only.
    void processBlock(const char *bytes, qint64 frameCount, const QAudioFormat &format);

    // Where the offsets to the computer clock come from: the local time of day in milliseconds,
    // read once per block. Tests feeding audio from memory give a clock that follows the audio.
    // Set before listening starts.
    void setTimeOfDaySource(std::function<qint64()> msecsSinceStartOfDay);
    // Test seams for the take file's writer thread: a pause before each write-out (a slow disk;
    // also changes the running take's writer), and the seconds of audio its buffer holds (from
    // the next take on). Any thread.
    void setWriterDelayForTest(int ms);
    void setWriterBufferSecondsForTest(double seconds);
    // Seam for benchmarks comparing the cost of the LTC front end: with `bypassed`, the decoders
    // get the channel's samples as they are (no filters, gain or squelch; a signal is anything
    // at or above one 8-bit step). Set before the first block. Recorder's thread only.
    void setLtcFrontEndBypassedForTest(bool bypassed) { m_frontEndBypassed = bypassed; }

public Q_SLOTS:
    // Store the channel (0-based; -1 for none) in the settings, then decode it from the next
    // block on. No restart. Any thread.
    void setTimecodeChannelA(int channel);
    void setTimecodeChannelB(int channel);
    // Store the rate in Hz, change the format, restart listening. Any thread.
    void setSampleRate(int sampleRate);
    // Store the size code (0 float, 8, 16, 32), change the sample format (another code changes
    // nothing), restart listening. Any thread.
    void setSampleSize(int sampleSize);
    // Store device name and channel count, select the device, restart listening. Any thread.
    void setInputDevice(QString device, int channels);

    // (Re)starts capture with the current device and format. Recorder's thread only (reached
    // through restartAudio()). A take being recorded is finalised first when the device or the
    // format differs from the one it was started with.
    void startListening();
    // Stops capture, the level ticks and the frame-rate checks. Recorder's thread only.
    void stopListening();
    // The input has data: reads it and processes the whole frames (also called to take in what
    // the input holds before a take starts or stops). Recorder's thread only.
    void doRead();
    // Every 50 ms: emits the levels, then lets each fall by 0.3. Recorder's thread only.
    void doLevelsUpdate();
    void handleStateChanged(QAudio::State state);

Q_SIGNALS:
    // Peak per input channel (linear, 1 = full scale), every 50 ms while listening.
    void updateLevels(QList<float> levels);
    // A line for the script console.
    void logMessage(QString message);
    // One decoded frame of timecode A (B), its rate the finder's base rate (0 until known).
    void onTimecodeA(const TCValue &timecode);
    void onTimecodeB(const TCValue &timecode);
    // The finder's highest frame number (24 for 25 fps), 0 when the timecode was lost.
    void onFrameRateChangeA(int rate);
    void onFrameRateChangeB(int rate);
    void recordingStarted();
    // The bare reason a recording could not start.
    void recordingFailed(QString message);
    // A device problem for the operator; the empty string clears the error shown.
    void errorMessage(QString message);
    // Asks for (re)starting capture on the recorder's thread.
    void restartAudio();
    // The health of timecode A or B (health.source says which): on every change of state, rate,
    // drop-frame flag or parity checking, and every half second of audio while decoded.
    void timecodeHealthChanged(const TimecodeHealth &health);
    // A source was lost, locked (again) or jumped. Emitted before the health that follows it.
    void timecodeEvent(const TimecodeEvent &event);

private:
    struct Decoder
    {
        explicit Decoder(TimecodeSource source) : monitor(source) {}
        LTCDecoder *ltc = nullptr;
        qint64 position = 0; // samples fed so far; never reset
        FrameRateFinder *finder = nullptr;
        LtcFrontEnd frontEnd;
        LtcFrameGate gate;
        TimecodeHealthMonitor monitor;
        int channel = -2;    // the channel decoded by the last block; -2 before the first
        int sampleRate = 0;  // and its rate
        std::vector<unsigned char> samples; // the block as the decoder takes it; only grows
        float peak = 0.0f;                  // the block's peak before the front end
        TimecodeHealth emitted;
        qint64 emittedAt = 0; // the position at the last emission
        bool everEmitted = false;
    };
    // A take file no longer recorded into, still being finalised, and what was said about it.
    struct RetiredWriter
    {
        std::shared_ptr<AudioFileWriter> writer;
        std::string reported;
    };

    void selectDevice(const QString &device, int channels);
    void releaseSource();
    bool isListening() const;
    // Starts the decoder over when its channel or the sample rate changed; whether it decodes.
    bool prepareDecoder(Decoder &decoder, int channel, int channels, int sampleRate);
    // The block's timecode channels through the front ends into the decoders' samples (with
    // their peaks), both in one pass where both are decoded.
    void condition(bool activeA, bool activeB, const float *samples, qint64 frames, int channels);
    // Feeds the conditioned block to the decoder and publishes what it decodes.
    void decode(Decoder &decoder, qint64 frames, void (AudioRecorder::*signal)(const TCValue &));
    void updateOffsets();
    void emitHealth(Decoder &decoder, bool force);
    void markTimecodeSilent();
    // Reads into the read buffer after the start of a frame left over; the whole frames there,
    // -1 when nothing could be read.
    qint64 fillReadBuffer(QIODevice &input, qint64 available, const QAudioFormat &format);
    // Keeps the start of a frame after `frames` frames for the next read.
    void keepLeftover(qint64 frames, const QAudioFormat &format);
    std::shared_ptr<AudioFileWriter> beginRecording(const TCValue &startTimecode,
                                                    const QString &deviceName,
                                                    const QString &filePath,
                                                    TakeFileRouter::Clock::time_point moment);
    bool completeRecording(const std::shared_ptr<AudioFileWriter> &writer, bool opened);
    // Caller's thread: waits for `ending` files to take their last frames (finalising them after
    // the grace time), then for every file being finalised, and reports those that failed.
    void waitForFiles(const std::vector<std::shared_ptr<AudioFileWriter>> &ending);
    void collectFinished();
    void reapRetired(bool wait);
    void reportUnfinalised(const AudioFileWriter &writer, const std::string &reported);
    template<typename Function>
    void runOnRecorderThread(Function function);

    QSettings *m_settings;
    QAudioSource *m_audioSource = nullptr;
    // Used instead of m_audioSource for devices whose channels Qt would not deliver one to one.
    PulseAudioSource *m_pulseSource = nullptr;
    QIODevice *m_input = nullptr;
    QAudioFormat m_captureFormat; // the running source's format
    QString m_captureDevice;      // and its device

    // Handed over between threads: guarded by m_lock.
    mutable std::mutex m_lock;
    QAudioFormat m_format;
    QString m_deviceName;
    TCValue m_timecode;
    IxmlMetadata m_nextIxml;
    IxmlMetadata m_lastIxml;                      // of the file m_lastIxmlWriter writes
    std::weak_ptr<AudioFileWriter> m_lastIxmlWriter;

    std::atomic<int> m_timecodeChannelA;
    std::atomic<int> m_timecodeChannelB;

    // Block buffers, reused; they only grow.
    QByteArray m_readBuffer;
    qint64 m_pendingBytes = 0; // the start of a frame left over by the previous read
    std::vector<float> m_samples;
    std::vector<float> m_levels; // one peak per channel; copied into the signal every tick
    QTimer *m_levelsTimer;

    Decoder m_decoderA{TimecodeSource::A};
    Decoder m_decoderB{TimecodeSource::B};
    std::function<qint64()> m_timeOfDayMs;
    qint64 m_blockClockMs = -1; // read at most once per block; -1 until then
    QElapsedTimer m_sinceBlock; // wall time since the last block arrived

    // The take files and which frames go where; their start and stop are requested from any
    // thread, the rest happens on the recorder's. Files no longer taking frames are finalised
    // meanwhile in m_retired.
    TakeFileRouter m_router;
    std::vector<RetiredWriter> m_retired;

    std::atomic<int> m_writerDelayMs{0};
    bool m_frontEndBypassed = false;
    std::atomic<double> m_writerBufferSeconds;
};
