#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

// Every key of the settings store (organisation "VeskDev", application "VeskCapture"), with
// its default, in one place. The names are a stored format: never translate or rename them.
//
// A key is read through `SettingsKeys::read(settings, key)`, which applies the key's default,
// and written through `settings.setValue(key.name, value)`. Keys without a default in the store
// ("none") use the value a missing entry reads as: the empty string, 0 or false.
//
// Only Qt Core: every layer of the program may include this header.
namespace SettingsKeys {

template <typename T>
struct Key
{
    QLatin1String name;
    T defaultValue;
};

using BoolKey = Key<bool>;
using IntKey = Key<int>;
using RealKey = Key<double>;
using TextKey = Key<QLatin1String>;
// Byte arrays and string lists have no default but "missing".
struct BytesKey
{
    QLatin1String name;
};
struct TextListKey
{
    QLatin1String name;
};

inline bool read(const QSettings &settings, const BoolKey &key)
{
    return settings.value(key.name, key.defaultValue).toBool();
}
inline int read(const QSettings &settings, const IntKey &key)
{
    return settings.value(key.name, key.defaultValue).toInt();
}
inline double read(const QSettings &settings, const RealKey &key)
{
    return settings.value(key.name, key.defaultValue).toDouble();
}
inline QString read(const QSettings &settings, const TextKey &key)
{
    return settings.value(key.name, QString(key.defaultValue)).toString();
}
inline QByteArray read(const QSettings &settings, const BytesKey &key)
{
    return settings.value(key.name).toByteArray();
}
inline QStringList read(const QSettings &settings, const TextListKey &key)
{
    return settings.value(key.name).toStringList();
}

// Checks at Record: whether a failed check refuses the take (or only warns), and the minutes of
// audio at the current input format the data directory must have room for (or 2 GB).
inline constexpr BoolKey PrerollRefuse{QLatin1String("devices/prerollRefuse"), false};
inline constexpr IntKey PrerollMinutes{QLatin1String("devices/prerollMinutes"), 30};
// The least a device that reports its own media must have left: minutes of recording time, and
// gigabytes of free space.
inline constexpr IntKey PrerollDeviceMinutes{QLatin1String("devices/prerollDeviceMinutes"), 30};
inline constexpr IntKey PrerollDeviceGigabytes{QLatin1String("devices/prerollDeviceGigabytes"), 2};

// Window menu toggles: whether each panel is shown.
inline constexpr BoolKey ActionAudio{QLatin1String("ActionAudio"), false};
inline constexpr BoolKey ActionAudioPlayer{QLatin1String("ActionAudioPlayer"), true};
inline constexpr BoolKey ActionDevices{QLatin1String("ActionDevices"), true};
inline constexpr BoolKey ActionLogo{QLatin1String("ActionLogo"), true};
inline constexpr BoolKey ActionMarkButtons{QLatin1String("ActionMarkButtons"), true};
inline constexpr BoolKey ActionMarks{QLatin1String("ActionMarks"), false};
inline constexpr BoolKey ActionPlayTimeButtons{QLatin1String("ActionPlayTimeButtons"), true};
// Also written when the console's dock is closed.
inline constexpr BoolKey ActionScriptEditor{QLatin1String("ActionScriptEditor"), false};
// Also written when the shot list's dock is closed.
inline constexpr BoolKey ActionShotList{QLatin1String("ActionShotList"), false};
// Also written when the slate window closes.
inline constexpr BoolKey ActionSlate{QLatin1String("ActionSlate"), false};
inline constexpr BoolKey ActionSubjects{QLatin1String("ActionSubjects"), false};
inline constexpr BoolKey ActionTakeSelectButtons{QLatin1String("ActionTakeSelectButtons"), true};
inline constexpr BoolKey ActionTakes{QLatin1String("ActionTakes"), true};

// Shoot paths under the cloud service's company/project tree.
inline constexpr BoolKey AppendCompany{QLatin1String("AppendCompany"), true};
inline constexpr BoolKey AppendProject{QLatin1String("AppendProject"), true};
inline constexpr BoolKey ConvertSpaces{QLatin1String("ConvertSpaces"), true};

// Audio input. The recorder's own keys.
inline constexpr IntKey AudioChannels{QLatin1String("AudioChannels"), 0};
// The input device chosen in the settings dialog; written only.
inline constexpr TextKey AudioDevice{QLatin1String("AudioDevice"), QLatin1String("")};
// Description text of the recorder's input device (the only device identifier stored).
inline constexpr TextKey AudioDeviceName{QLatin1String("AudioDeviceName"), QLatin1String("")};
// Capture rate in Hz; a missing value reads as 0, which no device accepts.
inline constexpr IntKey AudioSampleRate{QLatin1String("AudioSampleRate"), 0};
// Capture sample format as a size code: 0 float, 8 unsigned 8-bit, 16 and 32 signed integer.
inline constexpr IntKey AudioSampleSize{QLatin1String("AudioSampleSize"), 0};
// Input channel (0-based) decoded as timecode A or B; -1 for none.
inline constexpr IntKey AudioTimecodeA{QLatin1String("AudioTimecodeA"), -1};
inline constexpr IntKey AudioTimecodeB{QLatin1String("AudioTimecodeB"), -1};

// Per input device: the channel count and rate last chosen for it. The key is the device's
// description followed directly by the suffix, with no separator.
inline QString deviceChannelsKey(const QString &deviceName)
{
    return deviceName + QLatin1String("AudioChannels");
}
inline QString deviceRateKey(const QString &deviceName)
{
    return deviceName + QLatin1String("AudioRate");
}
inline constexpr QLatin1String DeviceRateDefault("48000");

// Cue player.
// Output device description; empty for the default output.
inline constexpr TextKey AudioOutputDevice{QLatin1String("AudioOutputDevice"), QLatin1String("")};
inline constexpr RealKey AudioPlayerDelay{QLatin1String("AudioPlayerDelay"), 1.0};
inline constexpr BoolKey AudioPlayerWait{QLatin1String("AudioPlayerWait"), true};
inline constexpr TextKey BloopWav{QLatin1String("BloopWav"), QLatin1String("bloop.wav")};
inline constexpr TextKey BloopWavB{QLatin1String("BloopWavB"), QLatin1String("bloop2.wav")};
inline constexpr BoolKey BloopStart{QLatin1String("BloopStart"), true};
inline constexpr BoolKey Bloop1{QLatin1String("Bloop1"), false};
inline constexpr BoolKey Bloop2{QLatin1String("Bloop2"), false};
inline constexpr BoolKey Bloop3{QLatin1String("Bloop3"), false};
inline constexpr BoolKey BloopEnd{QLatin1String("BloopEnd"), true};
inline constexpr BoolKey BloopStartB{QLatin1String("BloopStartB"), false};
inline constexpr BoolKey Bloop1B{QLatin1String("Bloop1B"), true};
inline constexpr BoolKey Bloop2B{QLatin1String("Bloop2B"), true};
inline constexpr BoolKey Bloop3B{QLatin1String("Bloop3B"), true};
inline constexpr BoolKey BloopEndB{QLatin1String("BloopEndB"), false};
// Mark "audio" when the play sound starts.
inline constexpr BoolKey MarkAudio{QLatin1String("MarkAudio"), false};
// The automatic-play switch: whether a recording start runs the cue sequence.
inline constexpr BoolKey PlayWavAuto{QLatin1String("PlayWavAuto"), false};
// Path of the sound played when recording starts; empty for none.
inline constexpr TextKey PlayWavPath{QLatin1String("PlayWavPath"), QLatin1String("")};
// Folder the last play sound was chosen from; where the browse dialog opens.
inline constexpr TextKey WavBrowsePath{QLatin1String("WavBrowsePath"), QLatin1String("")};

// Working file.
// The working file reopened at start.
inline constexpr TextKey CurrentSaveFile{QLatin1String("CurrentSaveFile"), QLatin1String("")};
// Recent working files, oldest first, at most 7 (the Recent menu lists them newest first).
inline constexpr TextListKey Recent{QLatin1String("recent")};
// Last folder of the file dialogs.
inline constexpr TextKey LastDir{QLatin1String("LastDir"), QLatin1String("")};
// Folder chosen in the new-shoot dialog; written only.
inline constexpr TextKey NewDirectory{QLatin1String("NewDirectory"), QLatin1String("")};
inline constexpr BoolKey WatchSaveFile{QLatin1String("WatchSaveFile"), false};
inline constexpr TextKey DataDir{QLatin1String("DataDir"), QLatin1String("")};

// Settings dialog.
inline constexpr IntKey CurrentSettingsPanel{QLatin1String("CurrentSettingsPanel"), 0};

// Cloud service. The password is kept in the desktop keyring, never in this store; a value
// found here is migrated there and removed.
inline constexpr TextKey Email{QLatin1String("Email"), QLatin1String("")};
inline constexpr TextKey Password{QLatin1String("Password"), QLatin1String("")};
inline constexpr BoolKey VeskCaptureEnabled{QLatin1String("VeskCaptureEnabled"), false};
// Scheme and host (and optionally a path prefix) of the cloud service; the endpoint paths follow.
// The login travels only to an https:// address, or to http:// on this computer.
inline constexpr TextKey ServiceAddress{QLatin1String("ServiceAddress"),
                                        QLatin1String("https://cloud.veskcapture.com")};

// Publishing. The two keys are secrets: kept in the keyring like the password.
inline constexpr TextKey FTrackApiKey{QLatin1String("FTrackApiKey"), QLatin1String("")};
inline constexpr TextKey FTrackUrl{QLatin1String("FTrackUrl"), QLatin1String("")};
inline constexpr TextKey FTrackUser{QLatin1String("FTrackUser"), QLatin1String("")};
inline constexpr TextKey ShotgunKey{QLatin1String("ShotgunKey"), QLatin1String("")};
inline constexpr TextKey ShotgunScript{QLatin1String("ShotgunScript"), QLatin1String("")};
inline constexpr TextKey ShotgunUrl{QLatin1String("ShotgunUrl"), QLatin1String("")};

// Remote control: the HTTP API, event stream and stage page; the OSC surface. Both off until
// the operator turns them on. The access token is a secret: kept in the keyring.
inline constexpr BoolKey RemoteEnabled{QLatin1String("RemoteEnabled"), false};
inline constexpr TextKey RemoteAddress{QLatin1String("RemoteAddress"), QLatin1String("127.0.0.1")};
inline constexpr IntKey RemotePort{QLatin1String("RemotePort"), 8470};
inline constexpr TextKey RemoteToken{QLatin1String("RemoteToken"), QLatin1String("")};
inline constexpr BoolKey OscEnabled{QLatin1String("OscEnabled"), false};
inline constexpr TextKey OscAddress{QLatin1String("OscAddress"), QLatin1String("127.0.0.1")};
inline constexpr IntKey OscPort{QLatin1String("OscPort"), 8471};
// Hosts (IP addresses, separated by commas or spaces) that may send OSC when the address is
// not a loopback address.
inline constexpr TextKey OscAllowedHosts{QLatin1String("OscAllowedHosts"), QLatin1String("")};

// Take log.
// Integer text; not a number counts as 0.
inline constexpr TextKey RecordDelay{QLatin1String("RecordDelay"), QLatin1String("")};
inline constexpr TextKey ShotListFields{QLatin1String("ShotListFields"), QLatin1String("")};
inline constexpr TextKey TakeFormat{QLatin1String("TakeFormat"), QLatin1String("{name}_{take%3}")};
inline constexpr TextKey TakeSelects{QLatin1String("TakeSelects"), QLatin1String("A,B,NG")};
// The take panel's shot name field (the key's name is historical).
inline constexpr TextKey ShotName{QLatin1String("takeName"), QLatin1String("shot1")};
// Whether a column of the take list is shown: "col" and the column number, 0 to 9; every
// column is shown by default except the ninth (the user data).
inline QString columnVisibleKey(int column)
{
    return QStringLiteral("col%1").arg(column);
}
inline bool columnVisibleDefault(int column)
{
    return column != 8;
}

// Slate.
inline constexpr TextKey SlateFont{QLatin1String("SlateFont"), QLatin1String("Courier New")};
inline constexpr TextKey SlateFontStyle{QLatin1String("SlateFontStyle"), QLatin1String("Regular")};
// Screen name; "None" or empty for none.
inline constexpr TextKey SlateScreen{QLatin1String("SlateScreen"), QLatin1String("")};
inline constexpr BoolKey SlateTakeEnabled{QLatin1String("SlateTakeEnabled"), true};
inline constexpr TextKey SlateText1{QLatin1String("SlateText1"), QLatin1String("")};
inline constexpr TextKey SlateText2{QLatin1String("SlateText2"), QLatin1String("")};
inline constexpr BoolKey SlateTimecodeEnabled{QLatin1String("SlateTimecodeEnabled"), true};

// Timecode sources.
inline constexpr BoolKey TimecodeAEnable{QLatin1String("TimecodeAEnable"), false};
inline constexpr BoolKey TimecodeBEnable{QLatin1String("TimecodeBEnable"), false};
// The source list's item text.
inline constexpr TextKey TimecodeAudioSource{QLatin1String("TimecodeAudioSource"), QLatin1String("PC Clock")};
inline constexpr TextKey TimecodeAudioSourceAlt{QLatin1String("TimecodeAudioSourceAlt"), QLatin1String("")};

// Start-up and console.
// Crash-report consent; missing until the operator has answered.
inline constexpr BoolKey CrashReporting{QLatin1String("crashreporting"), false};
// Where crash reports are sent; empty sends nothing.
inline constexpr TextKey CrashReportDsn{QLatin1String("CrashReportDsn"), QLatin1String("")};
inline constexpr BoolKey EchoAllCommands{QLatin1String("echoAllCommands"), false};
inline constexpr TextKey ConsoleScript{QLatin1String("script"), QLatin1String("")};

// Main window geometry and dock state.
inline constexpr BytesKey MainWindowGeometry{QLatin1String("mainWindowGeometry")};
inline constexpr BytesKey MainWindowState{QLatin1String("mainWindowState")};

// Window presets: an array of this name, one element per preset, with these members.
inline constexpr QLatin1String WindowPresets("WindowPresets");
namespace Preset {
inline constexpr QLatin1String Name("name");
inline constexpr QLatin1String Logo("logo");
inline constexpr QLatin1String Shots("shots");
inline constexpr QLatin1String Takes("takes");
inline constexpr QLatin1String Subjects("subjects");
inline constexpr QLatin1String Marks("marks");
inline constexpr QLatin1String Audio("audio");
inline constexpr QLatin1String AudioPlayer("audioPlayer");
inline constexpr QLatin1String Devices("devices");
inline constexpr QLatin1String Script("script");
inline constexpr QLatin1String Slate("slate");
inline constexpr QLatin1String PlayTimeButtons("playTimeButtons");
inline constexpr QLatin1String TakeSelectButtons("takeSelectButtons");
inline constexpr QLatin1String MarksButtons("marksButtons");
inline constexpr QLatin1String SaveGeometry("saveGeometry");
inline constexpr QLatin1String SaveState("saveState");
inline constexpr QLatin1String SlateGeometry("slateGeometry");
} // namespace Preset

// The second store (organisation "vesk", application "controller"): shot-list column widths.
inline constexpr QLatin1String ShotListOrganisation("vesk");
inline constexpr QLatin1String ShotListApplication("controller");
inline QString shotListColumnWidthKey(int column)
{
    return QStringLiteral("ShotListCol%1").arg(column);
}
inline constexpr int ShotListColumnWidthDefault = 120;

} // namespace SettingsKeys
