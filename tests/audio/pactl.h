#pragma once

// Runs pactl against the test's private PulseAudio server (run-isolated.sh --pulseaudio), for
// tests that make devices appear and disappear.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// pactl's output, or nothing when it failed.
inline std::optional<QString> pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
