/*
 * Builds each line of Python source the program hands to the interpreter for the `vesk` package
 * and its slate, shotlist and publish modules. Text arguments all pass through literal(), which
 * escapes every character outside printable ASCII so each argument becomes a single double-quoted
 * literal. Integers go through number(), and booleans go through flag() or are written as 1 or 0.
 * Each builder only returns a string and runs nothing; callers send it on to the interpreter.
 */
#include "pythonhooks.h"

namespace PythonHooks {

namespace {

// Python's boolean spelling, for arguments the Python side takes as True or False.
QString flag(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString number(int value)
{
    return QString::number(value);
}

} // namespace

QString literal(const QString &text)
{
    // Lowercase digits indexed by a 4-bit value. appendHex writes `digits` of them, most
    // significant first: 0xe9 with 2 digits gives e9, and 0x20ac with 4 gives 20ac.
    static const char hex[] = "0123456789abcdef";
    const auto appendHex = [&](QString &out, char32_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            out += QLatin1Char(hex[(value >> shift) & 0xf]);
    };

    QString out;
    // Reserves room for the plain-ASCII case, the text plus two quotes; escapes only make the
    // string grow beyond it.
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // The five characters that have a short Python escape take it and skip the range checks
        // below, so the text a"b comes out as "a\"b" with the quotes around it.
        switch (u) {
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'"': out += QLatin1String("\\\""); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        default: break;
        }
        // Printable ASCII stays as it is; 0x7f and the control characters fall through to an
        // escape, so NUL becomes \x00.
        if (u >= 0x20 && u < 0x7f) {
            out += QChar(u);
        } else if (u < 0x100) {
            out += QLatin1String("\\x");
            appendHex(out, u, 2);
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size()
                   && text.at(i + 1).isLowSurrogate()) {
            // Python's \u escapes give code points, not UTF-16 units: a pair is one \U escape.
            out += QLatin1String("\\U");
            // A valid pair is combined before it is written, so U+D83D U+DE00 becomes \U0001f600;
            // the extra increment consumes the low half.
            appendHex(out, QChar::surrogateToUcs4(u, text.at(i + 1).unicode()), 8);
            ++i;
        } else {
            // Everything else, lone surrogates included, as the code point it stands for.
            out += QLatin1String("\\u");
            appendHex(out, u, 4);
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString startup() { return QStringLiteral("import vesk;vesk.startup()"); }
QString teardown() { return QStringLiteral("import vesk;vesk.teardown()"); }

QString command(const QString &name, const QString &argument)
{
    return QStringLiteral("import vesk;vesk.command(%1, %2)").arg(literal(name), literal(argument));
}

QString addDevice() { return QStringLiteral("import vesk;vesk.add_device()"); }
// Device ids and rows are written in decimal, so -1 arrives as the Python integer -1.
QString deleteDevice(int deviceId) { return QStringLiteral("import vesk;vesk.delete_device(%1)").arg(number(deviceId)); }
QString refreshDevice(int deviceId) { return QStringLiteral("import vesk;vesk.refresh_device(%1)").arg(number(deviceId)); }
QString reconnectDevice(int deviceId) { return QStringLiteral("import vesk;vesk.reconnect_device(%1)").arg(number(deviceId)); }
QString deviceInfo(int row) { return QStringLiteral("import vesk;vesk.device_info(%1)").arg(number(row)); }

QString setDeviceEnable(int row, bool enabled)
{
    // The enable state goes as the integer 1 or 0, not as True/False like the other flags.
    return QStringLiteral("import vesk;vesk.set_device_enable(%1, %2)").arg(number(row), number(enabled ? 1 : 0));
}

QString setDeviceData() { return QStringLiteral("import vesk;vesk.set_device_data()"); }

QString loadData(const QString &path, const QString &mode)
{
    return QStringLiteral("import vesk;vesk.load_data(%1, %2)").arg(literal(path), literal(mode));
}

QString fileNew() { return QStringLiteral("import vesk;vesk.file_new()"); }

QString setSubject(const QString &subject, bool enabled)
{
    return QStringLiteral("import vesk;vesk.set_subject(%1, %2)").arg(literal(subject), flag(enabled));
}

QString showHarvest() { return QStringLiteral("import vesk;vesk.show_harvest()"); }
QString copySelects() { return QStringLiteral("import vesk;vesk.copy_selects()"); }
QString doStop() { return QStringLiteral("import vesk;vesk.do_stop()"); }
QString audioRecordingStarted() { return QStringLiteral("import vesk;vesk.audio_recording_started()"); }

QString audioRecordingFailed(const QString &message)
{
    QString text = message;
    // Every double quote is dropped before literal() runs, so the message bad "x" arrives in
    // Python as bad x.
    text.remove(QLatin1Char('"'));
    return QStringLiteral("import vesk;vesk.audio_recording_failed(%1)").arg(literal(text));
}

QString wrapCheck() { return QStringLiteral("import vesk;vesk.wrap_check()"); }

QString lightbulb(bool on) { return QStringLiteral("import vesk;vesk.lightbulb(%1)").arg(flag(on)); }

QString slateSetText1(const QString &text) { return QStringLiteral("from vesk import slate;slate.set_text1(%1)").arg(literal(text)); }
QString slateSetText2(const QString &text) { return QStringLiteral("from vesk import slate;slate.set_text2(%1)").arg(literal(text)); }

QString slateSetFont(const QString &font, const QString &style)
{
    return QStringLiteral("from vesk import slate;slate.set_font(%1, %2)").arg(literal(font), literal(style));
}

QString slateSetTakeEnabled(bool enabled) { return QStringLiteral("from vesk import slate;slate.set_take_enabled(%1)").arg(flag(enabled)); }
QString slateSetTimecodeEnabled(bool enabled) { return QStringLiteral("from vesk import slate;slate.set_timecode_enabled(%1)").arg(flag(enabled)); }
QString slateSetTake(const QString &takeName) { return QStringLiteral("from vesk import slate;slate.set_take(%1)").arg(literal(takeName)); }
QString slateSetTakeRecording(const QString &takeName) { return QStringLiteral("from vesk import slate;slate.set_take_recording(%1)").arg(literal(takeName)); }
QString slateStop() { return QStringLiteral("from vesk import slate;slate.stop()"); }
QString slateShow(const QString &screen) { return QStringLiteral("import vesk.slate;vesk.slate.show(True, %1);").arg(literal(screen)); }
QString slateHide() { return QStringLiteral("import vesk.slate;vesk.slate.show(False, None);"); }

QString shotlistLoad(const QString &path, const QString &filter)
{
    return QStringLiteral("import vesk.shotlist;vesk.shotlist.load(%1, %2)").arg(literal(path), literal(filter));
}

QString shotgridPublishGui() { return QStringLiteral("import vesk.shotgrid_publish as sp;sp.gui()"); }
QString ftrackPublishGui() { return QStringLiteral("import vesk.ftrack_publish as ft;ft.gui()"); }
QString publishWrapshoot(const QString &path) { return QStringLiteral("from vesk import publish;publish.wrapshoot(%1)").arg(literal(path)); }

// Newline-separated statements that point both standard streams at `cmd`. Because it imports `cmd`
// from VeskApp, that name has to exist there when this runs.
QString redirectOutput() { return QStringLiteral("from VeskApp import cmd\nimport sys\nsys.stdout=cmd\nsys.stderr=cmd\n"); }
// Puts back the streams Python started with, undoing redirectOutput().
QString restoreOutput() { return QStringLiteral("import sys\nsys.stdout=sys.__stdout__;sys.stderr=sys.__stderr__;"); }

} // namespace PythonHooks
