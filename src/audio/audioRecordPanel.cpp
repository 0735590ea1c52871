#include "audioRecordPanel.h"

// Placeholder bodies: see the class comment.

AudioRecordPanel::AudioRecordPanel(QWidget *parent)
    : QWidget(parent)
{
}

void AudioRecordPanel::setDeviceName(const QString &name)
{
    Q_UNUSED(name);
}

void AudioRecordPanel::setLevels(QList<float> levels)
{
    Q_UNUSED(levels);
}

void AudioRecordPanel::setRecording(bool recording)
{
    Q_UNUSED(recording);
}
