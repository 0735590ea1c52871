#include "python_cmd.h"
#include "python_module.h"
#include "pythongil.h"
#include "pythonhooks.h"
#include "pythontestenv.h"
#include "qtcasters.h"

#include <pybind11/pybind11.h>

#include <QTest>

#include <functional>

namespace py = pybind11;

// A stand-in `vesk` package that records every call as (hook name, arguments).
static const char kRecordingPackage[] = R"PY(
import importlib
calls = []
_SUBMODULES = ('slate', 'shotlist', 'publish', 'shotgrid_publish', 'ftrack_publish')

def recorder(name):
    def hook(*args):
        calls.append((name, args))
    return hook

def __getattr__(name):
    if name.startswith('__'):
        raise AttributeError(name)
    if name in _SUBMODULES:
        return importlib.import_module('vesk.' + name)
    return recorder(name)
)PY";

// Each submodule forwards to vesk.recorder under the name "<submodule>.<attr>". For example,
// vesk.slate.set_take is recorded as "slate.set_take", because __name__.split('.', 1)[1] drops the
// leading "vesk.". Dunder lookups raise AttributeError, so import machinery probes are never
// recorded as calls.
static const char kRecordingSubmodule[] = R"PY(
import vesk
def __getattr__(name):
    if name.startswith('__'):
        raise AttributeError(name)
    return vesk.recorder(__name__.split('.', 1)[1] + '.' + name)
)PY";

using TextHook = std::function<QString(const QString &)>;
// Declared as a metatype so a std::function can be stored in a QTest data column and fetched with
// QFETCH.
Q_DECLARE_METATYPE(TextHook)
// The arguments the package should receive for a value.
using ExpectedArguments = std::function<QStringList(const QString &)>;
Q_DECLARE_METATYPE(ExpectedArguments)

class PythonHooksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void fixedLinesForPlainValues_data();
    void fixedLinesForPlainValues();
    void hostileTextArrivesUnchangedAndRunsNothing_data();
    void hostileTextArrivesUnchangedAndRunsNothing();
    void twoValueHooksKeepBothValues();
    void audioFailureMessageLosesItsQuotes();

private:
    // The last recorded call: hook name and arguments converted to text.
    QStringList lastCall();

    PythonTestEnvironment m_env;
    VeskPythonModule *m_host = nullptr;
    // A hostile value tries to create this file with open(..., 'w'). Its existence would mean the
    // value ran as code.
    QString m_canary;
};

QStringList PythonHooksTest::lastCall()
{
    // The GIL is held for the whole read, because every step touches Python objects.
    PythonGil gil;
    py::list calls = py::module_::import("vesk").attr("calls");
    // An empty list gives an empty QStringList, which then fails any comparison with an expected
    // call.
    if (calls.empty())
        return {};
    py::tuple call = calls[calls.size() - 1];
    QStringList out{call[0].cast<QString>()};
    for (py::handle argument : py::tuple(call[1])) {
        // Strings are passed through unchanged. Any other argument goes through repr, so True
        // becomes "True", 3 becomes "3" and None becomes "None".
        if (py::isinstance<py::str>(argument))
            out << argument.cast<QString>();
        else
            out << py::repr(argument).cast<QString>();
    }
    // The list is cleared so the next check sees only the call it triggered.
    calls.attr("clear")();
    return out;
}

void PythonHooksTest::initTestCase()
{
    QVERIFY(m_env.writeFile(QStringLiteral("userPython/vesk/__init__.py"), kRecordingPackage));
    for (const char *sub : {"slate", "shotlist", "publish", "shotgrid_publish", "ftrack_publish"})
        QVERIFY(m_env.writeFile(QStringLiteral("userPython/vesk/%1.py").arg(QLatin1String(sub)),
                                kRecordingSubmodule));
    m_canary = m_env.path() + QStringLiteral("/pwned");

    m_host = new VeskPythonModule();
    m_host->setApplicationDirectory(m_env.path());
    m_host->Init();
    QVERIFY2(!m_host->error, qPrintable(m_host->errorText));
}

void PythonHooksTest::cleanupTestCase()
{
    delete m_host;
}

void PythonHooksTest::fixedLinesForPlainValues_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    using namespace PythonHooks;
    // Booleans are rendered two ways: set_device_enable receives 1 or 0, while the other hooks
    // receive True or False.
    QTest::newRow("startup") << startup() << "import vesk;vesk.startup()";
    QTest::newRow("teardown") << teardown() << "import vesk;vesk.teardown()";
    QTest::newRow("command") << command("record", "Shot_001") << "import vesk;vesk.command(\"record\", \"Shot_001\")";
    QTest::newRow("add_device") << addDevice() << "import vesk;vesk.add_device()";
    QTest::newRow("delete_device") << deleteDevice(7) << "import vesk;vesk.delete_device(7)";
    QTest::newRow("refresh_device") << refreshDevice(-1) << "import vesk;vesk.refresh_device(-1)";
    QTest::newRow("reconnect_device") << reconnectDevice(3) << "import vesk;vesk.reconnect_device(3)";
    QTest::newRow("device_info") << deviceInfo(2) << "import vesk;vesk.device_info(2)";
    QTest::newRow("set_device_enable on") << setDeviceEnable(4, true) << "import vesk;vesk.set_device_enable(4, 1)";
    QTest::newRow("set_device_enable off") << setDeviceEnable(0, false) << "import vesk;vesk.set_device_enable(0, 0)";
    QTest::newRow("set_device_data") << setDeviceData() << "import vesk;vesk.set_device_data()";
    QTest::newRow("load_data") << loadData("/data/day1.veskcap", "merge") << "import vesk;vesk.load_data(\"/data/day1.veskcap\", \"merge\")";
    QTest::newRow("file_new") << fileNew() << "import vesk;vesk.file_new()";
    QTest::newRow("set_subject on") << setSubject("Actor1", true) << "import vesk;vesk.set_subject(\"Actor1\", True)";
    QTest::newRow("set_subject off") << setSubject("Actor1", false) << "import vesk;vesk.set_subject(\"Actor1\", False)";
    QTest::newRow("show_harvest") << showHarvest() << "import vesk;vesk.show_harvest()";
    QTest::newRow("copy_selects") << copySelects() << "import vesk;vesk.copy_selects()";
    QTest::newRow("do_stop") << doStop() << "import vesk;vesk.do_stop()";
    QTest::newRow("audio_recording_started") << audioRecordingStarted() << "import vesk;vesk.audio_recording_started()";
    // This hook drops double quotes from the message instead of escaping them.
    QTest::newRow("audio_recording_failed") << audioRecordingFailed("No \"device\"") << "import vesk;vesk.audio_recording_failed(\"No device\")";
    QTest::newRow("lightbulb") << lightbulb(true) << "import vesk;vesk.lightbulb(True)";
    QTest::newRow("slate text1") << slateSetText1("Day 1") << "from vesk import slate;slate.set_text1(\"Day 1\")";
    QTest::newRow("slate text2") << slateSetText2("Stage A") << "from vesk import slate;slate.set_text2(\"Stage A\")";
    QTest::newRow("slate font") << slateSetFont("DejaVu Sans", "Bold") << "from vesk import slate;slate.set_font(\"DejaVu Sans\", \"Bold\")";
    QTest::newRow("slate take enabled") << slateSetTakeEnabled(false) << "from vesk import slate;slate.set_take_enabled(False)";
    QTest::newRow("slate timecode enabled") << slateSetTimecodeEnabled(true) << "from vesk import slate;slate.set_timecode_enabled(True)";
    QTest::newRow("slate take") << slateSetTake("Shot_001") << "from vesk import slate;slate.set_take(\"Shot_001\")";
    QTest::newRow("slate take recording") << slateSetTakeRecording("Shot_001") << "from vesk import slate;slate.set_take_recording(\"Shot_001\")";
    QTest::newRow("slate stop") << slateStop() << "from vesk import slate;slate.stop()";
    // Both show and hide call vesk.slate.show and end with a semicolon. Hide passes False and
    // None.
    QTest::newRow("slate show") << slateShow("HDMI-1") << "import vesk.slate;vesk.slate.show(True, \"HDMI-1\");";
    QTest::newRow("slate hide") << slateHide() << "import vesk.slate;vesk.slate.show(False, None);";
    QTest::newRow("shotlist load") << shotlistLoad("/s/shots.xlsx", "Excel (*.xlsx)") << "import vesk.shotlist;vesk.shotlist.load(\"/s/shots.xlsx\", \"Excel (*.xlsx)\")";
    QTest::newRow("shotgrid") << shotgridPublishGui() << "import vesk.shotgrid_publish as sp;sp.gui()";
    QTest::newRow("ftrack") << ftrackPublishGui() << "import vesk.ftrack_publish as ft;ft.gui()";
    QTest::newRow("wrapshoot") << publishWrapshoot("/s/day1.veskcap") << "from vesk import publish;publish.wrapshoot(\"/s/day1.veskcap\")";
}

void PythonHooksTest::fixedLinesForPlainValues()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(line, expected);
}

void PythonHooksTest::hostileTextArrivesUnchangedAndRunsNothing_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("hookName");
    QTest::addColumn<TextHook>("hook");
    QTest::addColumn<ExpectedArguments>("expected");

    // This is the same path as m_canary. The hostile values below embed it.
    const QString canaryPath = m_env.path() + QStringLiteral("/pwned");
    // Each value targets a different quoting hazard: closing quotes, escapes, line breaks,
    // separators Python treats as line ends, NUL, non-BMP text, a lone surrogate, format
    // placeholders, and code placed after a quote.
    const QList<QPair<const char *, QString>> values = {
        {"double quotes", QStringLiteral("say \"cut\" now")},
        {"triple quotes", QStringLiteral("\"\"\" and '''")},
        {"backslashes", QStringLiteral("C:\\shots\\new\\take")},
        {"trailing backslash", QStringLiteral("ends with \\")},
        {"line breaks", QStringLiteral("one\ntwo\r\nthree")},
        {"unicode separators", QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029) + QChar(0x85)},
        {"nul and controls", QString(QChar(0)) + QStringLiteral("x\x01\x1b\x7f")},
        {"non-ascii", QStringLiteral("Szene \u00fc\u00df \u6f14\u6280 ") + QString::fromUcs4(U"\U0001F3AC")},
        {"lone surrogate", QStringLiteral("x") + QChar(0xd800) + QStringLiteral("y")},
        {"placeholders", QStringLiteral("%1 %2 %0 {} %s")},
        {"code after quote", QStringLiteral("\"); open('%1','w') #").arg(canaryPath)},
        {"code after escaped quote", QStringLiteral("\\\"); open('%1','w') #").arg(canaryPath)},
        {"code on a new line", QStringLiteral("x\")\nopen('%1','w')\n#").arg(canaryPath)},
        {"empty", QString()},
    };
    using namespace PythonHooks;
    // Builds the expected recorded arguments from the value. The value appears once, twice, or
    // beside the hook's fixed second argument.
    const auto one = [](const QString &v) { return QStringList{v}; };
    const auto twice = [](const QString &v) { return QStringList{v, v}; };
    const QList<std::tuple<const char *, TextHook, ExpectedArguments>> hooks = {
        {"command", [](const QString &v) { return command(v, v); }, twice},
        {"load_data", [](const QString &v) { return loadData(v, QStringLiteral("merge")); },
         [](const QString &v) { return QStringList{v, QStringLiteral("merge")}; }},
        {"set_subject", [](const QString &v) { return setSubject(v, true); },
         [](const QString &v) { return QStringList{v, QStringLiteral("True")}; }},
        {"slate.set_text1", [](const QString &v) { return slateSetText1(v); }, one},
        {"slate.set_text2", [](const QString &v) { return slateSetText2(v); }, one},
        {"slate.set_font", [](const QString &v) { return slateSetFont(v, v); }, twice},
        {"slate.set_take", [](const QString &v) { return slateSetTake(v); }, one},
        {"slate.set_take_recording", [](const QString &v) { return slateSetTakeRecording(v); }, one},
        {"slate.show", [](const QString &v) { return slateShow(v); },
         [](const QString &v) { return QStringList{QStringLiteral("True"), v}; }},
        {"shotlist.load", [](const QString &v) { return shotlistLoad(v, v); }, twice},
        {"publish.wrapshoot", [](const QString &v) { return publishWrapshoot(v); }, one},
    };
    // The result is every value paired with every hook: 14 values times 11 hooks gives 154 rows.
    for (const auto &[valueName, value] : values) {
        for (const auto &[hookName, hook, expected] : hooks) {
            QTest::addRow("%s: %s", hookName, valueName)
                << value << QString::fromLatin1(hookName) << hook << expected;
        }
    }
}

void PythonHooksTest::hostileTextArrivesUnchangedAndRunsNothing()
{
    QFETCH(QString, value);
    QFETCH(QString, hookName);
    QFETCH(TextHook, hook);
    QFETCH(ExpectedArguments, expected);

    // The command must be printable ASCII from 0x20 to 0x7e. Line breaks, NUL, controls and
    // non-ASCII characters therefore have to be escaped inside the literal.
    const QString line = hook(value);
    // One line of ASCII: nothing the locale's encoding could change.
    for (QChar c : line)
        QVERIFY2(c.unicode() >= 0x20 && c.unicode() < 0x7f, qPrintable(line));

    m_host->RunCommand(line);
    // The recorded hook name and arguments must equal the input exactly, including for the lone
    // surrogate and the empty string.
    QCOMPARE(lastCall(), QStringList{hookName} + expected(value));
    QVERIFY2(!QFile::exists(m_canary), "a value ran as code");
}

void PythonHooksTest::twoValueHooksKeepBothValues()
{
    // Quotes inside a path must survive, and the second value must reach Python as a separate
    // argument.
    m_host->RunCommand(PythonHooks::loadData(QStringLiteral("/a \"b\"/c.veskcap"), QStringLiteral("append")));
    QCOMPARE(lastCall(), QStringList({"load_data", "/a \"b\"/c.veskcap", "append"}));
    m_host->RunCommand(PythonHooks::setDeviceEnable(3, false));
    // setDeviceEnable(3, false) arrives as the ints 3 and 0.
    QCOMPARE(lastCall(), QStringList({"set_device_enable", "3", "0"}));
    m_host->RunCommand(PythonHooks::setSubject(QStringLiteral("Bob"), false));
    QCOMPARE(lastCall(), QStringList({"set_subject", "Bob", "False"}));
    m_host->RunCommand(PythonHooks::slateHide());
    QCOMPARE(lastCall(), QStringList({"slate.show", "False", "None"}));
}

void PythonHooksTest::audioFailureMessageLosesItsQuotes()
{
    // The double quotes around the path are dropped. The backslash-n is a literal backslash
    // followed by n, and it arrives as those two characters.
    m_host->RunCommand(PythonHooks::audioRecordingFailed(QStringLiteral("Could not open \"/x/a.wav\"\\n")));
    QCOMPARE(lastCall(), QStringList({"audio_recording_failed", "Could not open /x/a.wav\\n"}));
}

QTEST_GUILESS_MAIN(PythonHooksTest)
#include "tst_pythonhooks.moc"
