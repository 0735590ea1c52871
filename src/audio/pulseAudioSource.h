#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QIODevice;
struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

// Captures one PulseAudio source through libpulse itself, channel for channel.
//
// Qt's own capture asks the server for a named channel map (front left, front right, ...) and
// lets it remix the source into that map. A stage interface whose channels are positioned
// aux0...auxN then delivers silence, and a surround source may come back reordered. This class
// asks for the source's own channel positions instead, without remixing, so channel N of the
// device is channel N of the stream; channels beyond the device's own count are silent.
//
// Used by the audio recorder in place of QAudioSource for such devices, with the same pull-mode
// shape: start() hands out a stream that emits readyRead() and is read like QAudioSource's.
// The object and its stream belong to the thread that created the object; libpulse delivers
// audio on a thread of its own, and the hand-over between the two is locked.
class PulseAudioSource : public QObject
{
    Q_OBJECT

public:
    // `sourceName` is the server's name of the source (QAudioDevice::id()).
    PulseAudioSource(const QByteArray &sourceName, const QAudioFormat &format,
                     QObject *parent = nullptr);
    ~PulseAudioSource() override;

    // Whether Qt's capture of `channelCount` channels from `device` would not give channel N of
    // the device as channel N: more than two channels, or a device whose channel layout is not
    // the one Qt asks for (an aux-positioned interface, or a stereo device captured as mono).
    static bool isNeededFor(const QAudioDevice &device, int channelCount);

    // Connects to the server and starts capturing. Returns the stream to read from (owned by
    // this object), or nullptr when capture could not start; errorString() then says why.
    // Blocks until the server has answered.
    QIODevice *start();
    // Stops capturing; the stream stays readable until this object is destroyed. Returns only
    // when libpulse no longer calls into this object.
    void stop();

    // Captured bytes not yet read from the stream.
    qsizetype bytesAvailable() const;
    QAudioFormat format() const { return m_format; }
    QString errorString() const { return m_error; }

Q_SIGNALS:
    // libpulse's thread: fragments arrived while none was announced. Connected once, queued, to
    // the stream's readyRead(), so that nothing made on libpulse's thread is handed over with it.
    void fragmentsDelivered(QPrivateSignal);

private:
    struct Shared;
    class Stream;

    bool fail(const QString &what);
    static void contextStateChanged(pa_context *context, void *userdata);
    static void streamStateChanged(pa_stream *stream, void *userdata);
    static void streamReadable(pa_stream *stream, std::size_t bytes, void *userdata);

    QByteArray m_sourceName;
    QAudioFormat m_format;
    QString m_error;
    std::shared_ptr<Shared> m_shared;
    Stream *m_stream = nullptr;
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_paStream = nullptr;
};
