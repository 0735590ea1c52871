// Pictures of every panel of the settings dialog, filled with the values of a typical stage,
// for the documentation: one PNG per panel, "settings-<panel>.png" in the folder given.
// Run it on a display with the private audio devices of the tests, for example:
//   cmake/run-isolated.sh --pulseaudio -- xvfb-run -a -s "-screen 0 1280x800x24" \
//       build/tests/settings_screenshots docs/images
// With "--dark" the dialog sits in a window with a dark style sheet, as in the program; with
// "--service <address>" the cloud panel logs in there (the test stand-in tests/cloud/cloudserver.py
// on this computer) and chooses the company "Studio North" and the project with id 7.
#include "audioRecorder.h"
#include "optionsdialog.h"
#include "s3credentials.h"
#include "settingskeys.h"
#include "veskcapture.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QSettings>
#include <QTest>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: settings_screenshots <folder> [--dark]\n");
        return 2;
    }
    const QDir folder(arguments.at(1));
    const bool dark = arguments.contains(QLatin1String("--dark"));

    using namespace SettingsKeys;
    QSettings settings(QStringLiteral("VeskDev"), QStringLiteral("VeskCapture"));
    settings.clear();
    const int serviceArgument = arguments.indexOf(QLatin1String("--service"));
    settings.setValue(ServiceAddress.name, serviceArgument > 0 ? arguments.value(serviceArgument + 1)
                                                               : QStringLiteral("http://127.0.0.1:9"));
    settings.setValue(DataDir.name, QStringLiteral("/mnt/stage/captures"));
    settings.setValue(RecordDelay.name, QStringLiteral("3"));
    settings.setValue(ShotListFields.name, QStringLiteral("Shot,Description,Subjects"));
    settings.setValue(WatchSaveFile.name, true);
    settings.setValue(AudioDeviceName.name, QStringLiteral("LtcIn"));
    settings.setValue(AudioChannels.name, 2);
    settings.setValue(AudioSampleRate.name, 48000);
    settings.setValue(AudioSampleSize.name, 16);
    settings.setValue(deviceChannelsKey(QStringLiteral("LtcIn")), QStringLiteral("2"));
    settings.setValue(AudioOutputDevice.name, QStringLiteral("NullOut"));
    settings.setValue(TimecodeAEnable.name, true);
    settings.setValue(TimecodeAudioSource.name, QStringLiteral("Audio Channel 2"));
    settings.setValue(TimecodeBEnable.name, true);
    settings.setValue(TimecodeAudioSourceAlt.name, QStringLiteral("PC Clock"));
    settings.setValue(VeskCaptureEnabled.name, true);
    settings.setValue(Email.name, QStringLiteral("operator@studio.example"));
    settings.setValue(ShotgunUrl.name, QStringLiteral("https://studio.shotgrid.example"));
    settings.setValue(ShotgunScript.name, QStringLiteral("capture_publish"));
    settings.setValue(FTrackUrl.name, QStringLiteral("https://studio.ftrack.example"));
    settings.setValue(FTrackUser.name, QStringLiteral("stage.operator"));
    settings.setValue(SlateText1.name, QStringLiteral("Stage A"));
    settings.setValue(SlateText2.name, QStringLiteral("Day 3"));
    settings.setValue(SlateFont.name, QStringLiteral("DejaVu Sans Mono"));
    settings.setValue(SlateFontStyle.name, QStringLiteral("Bold"));

    S3Credentials credentials;
    credentials.setBasePath(QStringLiteral("/mnt/stage/shoots"));
    VeskCapture client(&settings);
    client.setCredentials(&credentials);
    client.setWorkingFileShoot(QStringLiteral("2026-11-02"));
    client.initialize(QStringLiteral("Studio North"), 7, -1);
    AudioRecorder recorder(&settings);
    recorder.init();

    QWidget window;
    if (dark) {
        window.setStyleSheet(QStringLiteral(
            "QWidget { background: black; color: white; } QLineEdit, QComboBox { background: #a6a6a6; "
            "color: black; } QPushButton { color: white; background: qlineargradient(x1: 0, y1: 0, x2: 0, "
            "y2: 1, stop: 0 #16191a, stop: 1 #101010); }"));
        window.resize(900, 600);
        window.show();
    }
    OptionsDialog dialog(&settings, &client, &recorder, dark ? &window : nullptr);
    dialog.populate();
    // Secrets show masked; here no keyring runs, so they are typed in for the picture.
    dialog.findChild<QLineEdit *>(QStringLiteral("lineEditPassword"))->setText(QStringLiteral("password"));
    dialog.findChild<QLineEdit *>(QStringLiteral("lineEditShotgunKey"))->setText(QStringLiteral("script-key"));
    dialog.findChild<QLineEdit *>(QStringLiteral("lineEditApiKey"))->setText(QStringLiteral("api-key"));
    dialog.show();
    dialog.setTimecodeA(TCValue(14, 32, 7, 12, 25, false));
    dialog.setTimecodeB(TCValue(14, 32, 6, 28, 30, true));
    dialog.setAudioLevels({0.05f, 0.6f});
    TimecodeHealth healthA;
    healthA.source = TimecodeSource::A;
    healthA.state = TimecodeHealth::State::Locked;
    healthA.rate = 25;
    healthA.levelDbfs = -4.4f;
    healthA.gainDb = 1.2f;
    healthA.snrDb = 19.4f;
    healthA.offsetToClockFrames = 1;
    dialog.setTimecodeHealth(healthA);
    TimecodeHealth healthB;
    healthB.source = TimecodeSource::B;
    dialog.setTimecodeHealth(healthB);

    QTest::qWait(1000); // the log-in
    const QStringList names{"general", "audio-device", "audio-player", "timecode",
                            "veskcapture", "shotgrid", "ftrack", "slate"};
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listWidget"));
    for (int row = 0; row < names.size(); ++row) {
        list->setCurrentRow(row);
        QTest::qWait(200);
        const QString path = folder.filePath(QStringLiteral("settings-%1%2.png").arg(names.at(row), dark ? "-dark" : ""));
        if (!dialog.grab().save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
    }
    settings.setValue(CurrentSettingsPanel.name, 0);
    return 0;
}
