/*
 * Turns a TimecodeHealth snapshot into what the rest of the program shows or reads: a short status
 * line, a details text with one fact per line, an English state name and a map of values for
 * scripts. The status and details texts are translated in the "TimecodeHealth" context; the state
 * names and map keys are fixed strings. registerMetaType makes both timecode types usable in
 * queued signals.
 */
#include "timecodeHealth.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace {

// The free functions have no class tr(), so this one translates in the "TimecodeHealth" context.
QString tr(const char *text)
{
    return QCoreApplication::translate("TimecodeHealth", text);
}

QString signedFrames(double frames)
{
    // Example: 2.04 gives "+2.0" and −2 gives "-2.0"; zero also gets a plus sign.
    return (frames >= 0 ? QStringLiteral("+") : QString()) + QString::number(frames, 'f', 1);
}

QString signedDb(float db)
{
    return (db >= 0 ? QStringLiteral("+") : QString()) + QString::number(double(db), 'f', 1);
}

} // namespace

QString timecodeSourceLetter(TimecodeSource source)
{
    // Any source other than A is shown as "B".
    return source == TimecodeSource::A ? QStringLiteral("A") : QStringLiteral("B");
}

void TimecodeHealth::registerMetaType()
{
    qRegisterMetaType<TimecodeHealth>("TimecodeHealth");
    qRegisterMetaType<TimecodeEvent>("TimecodeEvent");
}

// Fixed names for the values map; LostDuringTake is named "lost".
QString timecodeStateName(TimecodeHealth::State state)
{
    switch (state) {
    case TimecodeHealth::State::Off:
        return QStringLiteral("off");
    case TimecodeHealth::State::NoSignal:
        return QStringLiteral("no signal");
    case TimecodeHealth::State::NotLocked:
        return QStringLiteral("not locked");
    case TimecodeHealth::State::Locked:
        return QStringLiteral("locked");
    case TimecodeHealth::State::LostDuringTake:
        return QStringLiteral("lost");
    }
    return {};
}

QString timecodeHealthStatusText(const TimecodeHealth &health)
{
    const QString source = timecodeSourceLetter(health.source);
    // Off has no status text; only Locked goes on to rate and refusals.
    switch (health.state) {
    case TimecodeHealth::State::Off:
        return {};
    case TimecodeHealth::State::NoSignal:
        return tr("TC-%1: no signal").arg(source);
    case TimecodeHealth::State::NotLocked:
        return tr("TC-%1: not locked").arg(source);
    case TimecodeHealth::State::LostDuringTake:
        return tr("TC-%1: LOST").arg(source);
    case TimecodeHealth::State::Locked:
        break;
    }
    // Example: locked at 25 fps, not drop-frame, 3 frames refused in the last minute gives "TC-A:
    // 25 fps, 3 refused"; a rate of 0 or below gives "TC-A: locked" instead.
    QString text = health.rate > 0 ? tr("TC-%1: %2 fps").arg(source).arg(health.rate)
                                   : tr("TC-%1: locked").arg(source);
    if (health.dropFrame)
        text += QStringLiteral(" DF");
    if (health.refusedLastMinute > 0)
        text += tr(", %1 refused").arg(health.refusedLastMinute);
    return text;
}

QString timecodeHealthDetailsText(const TimecodeHealth &health)
{
    const QString source = timecodeSourceLetter(health.source);
    // A source that is not decoded gets this one line and none of the details below.
    if (health.state == TimecodeHealth::State::Off)
        return tr("Timecode %1: not decoded from audio").arg(source);

    QStringList lines;
    QString state;
    switch (health.state) {
    case TimecodeHealth::State::NoSignal:
        state = tr("no signal");
        break;
    case TimecodeHealth::State::NotLocked:
        state = tr("signal, not locked");
        break;
    case TimecodeHealth::State::LostDuringTake:
        state = tr("lost during the take");
        break;
    // Locked is the only state left here, as Off has returned already.
    default:
        state = tr("locked");
        break;
    }
    QString rate = health.rate > 0 ? tr("%1 fps").arg(health.rate) : tr("rate unknown");
    if (health.dropFrame)
        rate += tr(", drop-frame");
    lines << tr("Timecode %1: %2, %3").arg(source, state, rate);

    // A level at or below LtcSilenceDbfs is shown as "silent"; the decode floor is shown rounded
    // to whole dB.
    const QString level = health.levelDbfs <= LtcSilenceDbfs
        ? tr("silent")
        : tr("%1 dBFS").arg(double(health.levelDbfs), 0, 'f', 1);
    lines << tr("LTC level: %1 (decodes down to %2 dBFS)")
                 .arg(level)
                 .arg(double(health.decodeFloorDbfs), 0, 'f', 0);
    // Gain and signal-to-noise are shown only when there is some level; a signal-to-noise at or
    // below the same silence constant means no signal was found.
    if (health.levelDbfs > LtcSilenceDbfs) {
        const QString snr = health.snrDb <= LtcSilenceDbfs
            ? tr("no signal found")
            : tr("%1 dB").arg(double(health.snrDb), 0, 'f', 1);
        lines << tr("Front end: gain %1 dB, signal to noise %2")
                     .arg(signedDb(health.gainDb), snr);
    }
    lines << tr("Refused frames: %1 in the last minute, %2 in all")
                 .arg(health.refusedLastMinute)
                 .arg(health.refusedTotal);
    if (health.parityIgnored)
        lines << tr("The generator does not set the parity bit: parity is not checked");

    const QString other = health.source == TimecodeSource::A ? QStringLiteral("B")
                                                             : QStringLiteral("A");
    // A NaN offset is shown as "unknown"; otherwise, for example, −2 gives "-2.0 frames".
    const QString toOther = std::isnan(health.offsetToOtherFrames)
        ? tr("unknown")
        : tr("%1 frames").arg(signedFrames(health.offsetToOtherFrames));
    const QString toClock = std::isnan(health.offsetToClockFrames)
        ? tr("unknown")
        : tr("%1 frames").arg(signedFrames(health.offsetToClockFrames));
    lines << tr("Offset to %1: %2; to the computer clock: %3").arg(other, toOther, toClock);
    return lines.join(QLatin1Char('\n'));
}

QVariantMap timecodeHealthValues(const TimecodeHealth &health)
{
    // A NaN offset becomes a null QVariant, so a reader of the map gets no value rather than NaN.
    const auto optional = [](double value) { return std::isnan(value) ? QVariant() : QVariant(value); };
    return {
        {QStringLiteral("source"), timecodeSourceLetter(health.source)},
        {QStringLiteral("state"), timecodeStateName(health.state)},
        {QStringLiteral("rate"), health.rate},
        {QStringLiteral("dropFrame"), health.dropFrame},
        {QStringLiteral("levelDbfs"), double(health.levelDbfs)},
        {QStringLiteral("decodeFloorDbfs"), double(health.decodeFloorDbfs)},
        {QStringLiteral("gainDb"), double(health.gainDb)},
        {QStringLiteral("snrDb"), double(health.snrDb)},
        {QStringLiteral("refusedLastMinute"), health.refusedLastMinute},
        {QStringLiteral("refusedTotal"), health.refusedTotal},
        {QStringLiteral("offsetToOtherFrames"), optional(health.offsetToOtherFrames)},
        {QStringLiteral("offsetToClockFrames"), optional(health.offsetToClockFrames)},
        {QStringLiteral("parityIgnored"), health.parityIgnored},
        {QStringLiteral("timecode"), health.lastTimecode.str()},
    };
}
