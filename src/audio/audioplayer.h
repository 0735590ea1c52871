#pragma once

#include <QWidget>

class QSettings;

// PLACEHOLDER, filled in by the change that builds the cue player: until then this is an empty
// strip with the operations the take table calls, each doing nothing, so that the take panel
// can be laid out and its recording cycle built and tested. No sound is played and
// audioStart() is never emitted.
class AudioPlayer : public QWidget
{
    Q_OBJECT

public:
    explicit AudioPlayer(QWidget *parent = nullptr);

    // Placeholder: ignores the store.
    void setSettings(QSettings *settings);
    // Placeholder: the take table reports with false when a take starts and with true once
    // every device records; nothing happens yet.
    void recordingHasStarted(bool allRecording);

Q_SIGNALS:
    // The moment the play sound starts; the take table marks it. Not emitted by the placeholder.
    void audioStart();

public Q_SLOTS:
    // Placeholder: the end of a recording; nothing happens yet.
    void onStop();
};
