#include "audioplayer.h"

// Placeholder bodies: see the class comment.

AudioPlayer::AudioPlayer(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AudioPlayer"));
}

void AudioPlayer::setSettings(QSettings *settings)
{
    Q_UNUSED(settings);
}

void AudioPlayer::recordingHasStarted(bool allRecording)
{
    Q_UNUSED(allRecording);
}

void AudioPlayer::onStop()
{
}
