#pragma once

#include <QList>
#include <QString>
#include <QWidget>

// PLACEHOLDER, filled in by the change that builds the level meters: until then an empty panel
// with the operations its users call, each doing nothing, so that the take panel can hold it
// in its "Audio" box. Nothing is stored or drawn.
class AudioRecordPanel : public QWidget
{
    Q_OBJECT

public:
    explicit AudioRecordPanel(QWidget *parent = nullptr);

    // Placeholder: the input device's name; ignored.
    void setDeviceName(const QString &name);

public Q_SLOTS:
    // Placeholder: one linear peak per input channel; ignored.
    void setLevels(QList<float> levels);
    // Placeholder: whether audio is being recorded for a take; ignored.
    void setRecording(bool recording);
};
