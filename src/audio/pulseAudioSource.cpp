#include "pulseAudioSource.h"

#include <QIODevice>
#include <QMetaObject>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

// Captured bytes travel from libpulse's thread to the owner's thread through this buffer.
struct PulseAudioSource::Shared
{
    std::mutex lock;
    QByteArray buffer;
    // Set while a readyRead() is queued to the owner's thread, so a busy owner gets one
    // notification for many fragments rather than a flood.
    std::atomic<bool> notifyPending{false};
    // The byte that fills a hole with silence (0x80 for unsigned 8-bit samples).
    char silence = 0;
};

// The pull-mode stream handed out by start(): reads take what libpulse has delivered.
class PulseAudioSource::Stream : public QIODevice
{
public:
    Stream(std::shared_ptr<Shared> shared, QObject *parent)
        : QIODevice(parent)
        , m_shared(std::move(shared))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

    qint64 bytesAvailable() const override
    {
        const std::lock_guard locker(m_shared->lock);
        return m_shared->buffer.size() + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const std::lock_guard locker(m_shared->lock);
        const qint64 count = std::min<qint64>(maxSize, m_shared->buffer.size());
        std::memcpy(data, m_shared->buffer.constData(), std::size_t(count));
        m_shared->buffer.remove(0, count);
        return count;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<Shared> m_shared;
};

namespace {

// libpulse's buffer hands a fragment over about every 20 ms, like Qt's capture.
constexpr pa_usec_t FragmentUsec = 20 * PA_USEC_PER_MSEC;

pa_sample_format_t pulseSampleFormat(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return PA_SAMPLE_U8;
    case QAudioFormat::Int16:
        return PA_SAMPLE_S16NE;
    case QAudioFormat::Int32:
        return PA_SAMPLE_S32NE;
    case QAudioFormat::Float:
        return PA_SAMPLE_FLOAT32NE;
    default:
        return PA_SAMPLE_INVALID;
    }
}

// The source's own positions for the first channels; aux positions the source does not use for
// any further channel, which then stay silent (nothing is remixed into them).
pa_channel_map streamChannelMap(const pa_channel_map &source, int channelCount)
{
    pa_channel_map map;
    pa_channel_map_init(&map);
    map.channels = std::uint8_t(channelCount);
    bool used[PA_CHANNEL_POSITION_MAX] = {};
    const int own = std::min<int>(channelCount, source.channels);
    for (int i = 0; i < own; ++i) {
        map.map[i] = source.map[i];
        if (source.map[i] >= 0 && source.map[i] < PA_CHANNEL_POSITION_MAX)
            used[source.map[i]] = true;
    }
    int aux = PA_CHANNEL_POSITION_AUX0;
    for (int i = own; i < channelCount; ++i) {
        while (aux <= PA_CHANNEL_POSITION_AUX31 && used[aux])
            ++aux;
        map.map[i] = pa_channel_position_t(std::min<int>(aux, PA_CHANNEL_POSITION_AUX31));
        used[map.map[i]] = true;
    }
    return map;
}

struct SourceQuery
{
    pa_threaded_mainloop *mainloop = nullptr;
    bool found = false;
    pa_channel_map channelMap = {};
};

void sourceInfoReceived(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *query = static_cast<SourceQuery *>(userdata);
    if (info && eol == 0) {
        query->found = true;
        query->channelMap = info->channel_map;
    }
    pa_threaded_mainloop_signal(query->mainloop, 0);
}

} // namespace

PulseAudioSource::PulseAudioSource(const QByteArray &sourceName, const QAudioFormat &format,
                                   QObject *parent)
    : QObject(parent)
    , m_sourceName(sourceName)
    , m_format(format)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->silence = format.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : '\0';
}

PulseAudioSource::~PulseAudioSource()
{
    stop();
}

bool PulseAudioSource::isNeededFor(const QAudioDevice &device, int channelCount)
{
    return channelCount > 2
        || device.channelConfiguration()
        != QAudioFormat::defaultChannelConfigForChannelCount(channelCount);
}

bool PulseAudioSource::fail(const QString &what)
{
    m_error = what;
    return false;
}

QIODevice *PulseAudioSource::start()
{
    stop();
    m_error.clear();
    {
        const std::lock_guard locker(m_shared->lock);
        m_shared->buffer.clear();
    }
    if (!m_stream) {
        m_stream = new Stream(m_shared, this);
        // Runs on the stream's thread; dropped by Qt if the stream is gone by then.
        connect(
            this, &PulseAudioSource::fragmentsDelivered, m_stream,
            [stream = m_stream, shared = m_shared] {
                shared->notifyPending.store(false);
                Q_EMIT stream->readyRead();
            },
            Qt::QueuedConnection);
    }

    const int channelCount = m_format.channelCount();
    pa_sample_spec sampleSpec;
    sampleSpec.format = pulseSampleFormat(m_format.sampleFormat());
    sampleSpec.rate = std::uint32_t(std::max(0, m_format.sampleRate()));
    sampleSpec.channels = std::uint8_t(std::clamp(channelCount, 0, int(PA_CHANNELS_MAX)));
    if (channelCount > int(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&sampleSpec)) {
        fail(tr("The audio server cannot capture this format"));
        return nullptr;
    }

    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop) {
        fail(tr("Out of memory"));
        return nullptr;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "VeskCapture");
    if (!m_context) {
        fail(tr("Out of memory"));
        stop();
        return nullptr;
    }
    pa_context_set_state_callback(m_context, &PulseAudioSource::contextStateChanged, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        fail(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
        stop();
        return nullptr;
    }

    pa_threaded_mainloop_lock(m_mainloop);
    // Everything below runs with the loop locked; each failure unlocks before stop().
    const auto failLocked = [this](const QString &what) -> QIODevice * {
        fail(what);
        pa_threaded_mainloop_unlock(m_mainloop);
        stop();
        return nullptr;
    };
    if (pa_threaded_mainloop_start(m_mainloop) < 0)
        return failLocked(tr("Could not start the audio server connection"));

    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            return failLocked(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
        pa_threaded_mainloop_wait(m_mainloop);
    }

    SourceQuery query;
    query.mainloop = m_mainloop;
    pa_operation *operation = pa_context_get_source_info_by_name(
        m_context, m_sourceName.constData(), &sourceInfoReceived, &query);
    if (!operation)
        return failLocked(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(m_mainloop);
    pa_operation_unref(operation);
    if (!query.found || !pa_channel_map_valid(&query.channelMap))
        return failLocked(tr("The audio server has no input named %1")
                              .arg(QString::fromUtf8(m_sourceName)));

    const pa_channel_map map = streamChannelMap(query.channelMap, channelCount);
    m_paStream = pa_stream_new(m_context, "VeskCapture input", &sampleSpec, &map);
    if (!m_paStream)
        return failLocked(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
    pa_stream_set_state_callback(m_paStream, &PulseAudioSource::streamStateChanged, this);
    pa_stream_set_read_callback(m_paStream, &PulseAudioSource::streamReadable, this);

    pa_buffer_attr attributes;
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = std::uint32_t(-1);
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize = std::uint32_t(pa_usec_to_bytes(FragmentUsec, &sampleSpec));
    // No remixing: channels are matched by position only. Never moved to another source when
    // this one goes away: audio from a different device must not pass for this one's.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_NO_REMIX_CHANNELS
                                         | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_paStream, m_sourceName.constData(), &attributes, flags) < 0)
        return failLocked(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(m_paStream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state))
            return failLocked(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
        pa_threaded_mainloop_wait(m_mainloop);
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    return m_stream;
}

void PulseAudioSource::stop()
{
    if (!m_mainloop)
        return;
    pa_threaded_mainloop_lock(m_mainloop);
    if (m_paStream) {
        pa_stream_set_read_callback(m_paStream, nullptr, nullptr);
        pa_stream_set_state_callback(m_paStream, nullptr, nullptr);
        pa_stream_disconnect(m_paStream);
        pa_stream_unref(m_paStream);
        m_paStream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    // Joins libpulse's thread: no callback runs after this.
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
}

qsizetype PulseAudioSource::bytesAvailable() const
{
    const std::lock_guard locker(m_shared->lock);
    return m_shared->buffer.size();
}

// libpulse's thread, loop locked.
void PulseAudioSource::contextStateChanged(pa_context *, void *userdata)
{
    auto *self = static_cast<PulseAudioSource *>(userdata);
    pa_threaded_mainloop_signal(self->m_mainloop, 0);
}

// libpulse's thread, loop locked.
void PulseAudioSource::streamStateChanged(pa_stream *, void *userdata)
{
    auto *self = static_cast<PulseAudioSource *>(userdata);
    pa_threaded_mainloop_signal(self->m_mainloop, 0);
}

// libpulse's thread, loop locked: moves every readable fragment into the shared buffer and tells
// the owner's thread once.
void PulseAudioSource::streamReadable(pa_stream *stream, std::size_t, void *userdata)
{
    auto *self = static_cast<PulseAudioSource *>(userdata);
    bool delivered = false;
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(stream, &data, &size) < 0 || size == 0)
            break;
        {
            const std::lock_guard locker(self->m_shared->lock);
            if (data) {
                self->m_shared->buffer.append(static_cast<const char *>(data), qsizetype(size));
            } else {
                // A hole in the server's buffer: keep the timing with silence of that length.
                self->m_shared->buffer.append(qsizetype(size), self->m_shared->silence);
            }
        }
        pa_stream_drop(stream);
        delivered = true;
    }
    if (delivered && !self->m_shared->notifyPending.exchange(true))
        Q_EMIT self->fragmentsDelivered(QPrivateSignal());
}
