#pragma once

#include <QString>

// The fixed lines of Python source through which the program calls the `vesk` package.
//
// This is the one place that turns values into Python source. Every text value becomes a
// Python string literal that reproduces the text exactly, whatever it holds (quotes,
// backslashes, line breaks, NUL, any Unicode): a shot name from someone else's working file is
// always data, never code. Integers and booleans are written as Python integers and True/False.
namespace PythonHooks {

// A double-quoted, ASCII-only Python string literal whose value is exactly `text`.
QString literal(const QString &text);

QString startup();
QString teardown();
QString command(const QString &name, const QString &argument);
QString addDevice();
// The wrap check: the take log against what the devices hold.
QString wrapCheck();
QString deleteDevice(int deviceId);
QString refreshDevice(int deviceId);
QString reconnectDevice(int deviceId);
QString deviceInfo(int row);
QString setDeviceEnable(int row, bool enabled);
QString setDeviceData();
// mode is "replace", "append" or "merge".
QString loadData(const QString &path, const QString &mode);
QString fileNew();
QString setSubject(const QString &subject, bool enabled);
QString showHarvest();
QString copySelects();
QString doStop();
QString audioRecordingStarted();
// Double quotes are removed from the message before it is handed over.
QString audioRecordingFailed(const QString &message);
QString lightbulb(bool on);

QString slateSetText1(const QString &text);
QString slateSetText2(const QString &text);
QString slateSetFont(const QString &font, const QString &style);
QString slateSetTakeEnabled(bool enabled);
QString slateSetTimecodeEnabled(bool enabled);
QString slateSetTake(const QString &takeName);
QString slateSetTakeRecording(const QString &takeName);
QString slateStop();
QString slateShow(const QString &screen);
QString slateHide();

QString shotlistLoad(const QString &path, const QString &filter);
QString shotgridPublishGui();
QString ftrackPublishGui();
QString publishWrapshoot(const QString &path);

// Python's standard output and error to `cmd`, and back to the process's own streams.
QString redirectOutput();
QString restoreOutput();

} // namespace PythonHooks
