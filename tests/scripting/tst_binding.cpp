// The VeskApp module as Python code inside the program sees it.
#include "device.h"
#include "python_cmd.h"
#include "python_module.h"
#include "pythongil.h"
#include "pythonhooks.h"
#include "pythontestenv.h"
#include "qtcasters.h"
#include "scriptwidget.h"
#include "slate.h"
#include "veskapp_module_wrapper.h"

#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace py = pybind11;

// All test functions share one host, API and window, created in initTestCase and deleted in
// cleanupTestCase. Every run() executes in __main__, so Python names such as cmd, w and top carry
// over from one test function or data row to the next.
class BindingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void pythonSees_data();
    void pythonSees();
    void argumentsReachTheSignals();
    void pythonSlotRunsOnMainThreadForEmitFromPythonThread();
    void pythonThreadPrintingReachesConsole();
    void mainWindowAndSlateWidgetsAsHandles();
    void widgetCallsFromAPythonThreadRunOnTheMainThread_data();
    void widgetCallsFromAPythonThreadRunOnTheMainThread();
    void mainThreadThatNeverComesIsATimeoutNotAHang();
    void deletedObjectRaisesInsteadOfCrashing();
    void containerConversionsRoundTrip();
    void timecodeHealthReachesPython();

private:
    // Runs Python code; `result` as text, or "EXC <type>: <message>" when the code raised.
    QString run(const QString &code);

    // Supplies the application directory the host starts from. The directory is removed when the
    // test object is destroyed.
    PythonTestEnvironment m_env;
    VeskPythonModule *m_host = nullptr;
    VeskPython *m_api = nullptr;
    QWidget *m_window = nullptr;
};

// The code is embedded as a Python string literal and run by exec inside try, so an exception
// becomes text in result instead of escaping. result is reset to '<unset>' first, so code that
// never assigns it answers '<unset>'. The GIL is taken only after RunCommand returns, just to read
// __main__.result as text.
QString BindingTest::run(const QString &code)
{
    m_host->RunCommand(QStringLiteral("result = '<unset>'\n"
                                      "try:\n"
                                      "    exec(%1, globals())\n"
                                      "except Exception as e:\n"
                                      "    result = 'EXC ' + type(e).__name__ + ': ' + str(e)\n")
                           .arg(PythonHooks::literal(code)));
    PythonGil gil;
    return py::str(py::module_::import("__main__").attr("result")).cast<QString>();
}

// Names the window mainWindow because several expected answers contain that name. bindCmd exposes
// m_api to Python as VeskApp.cmd. The final import leaves VeskApp and cmd as globals that every
// later run() relies on.
void BindingTest::initTestCase()
{
    m_host = new VeskPythonModule();
    m_host->setApplicationDirectory(m_env.path());
    m_host->Init();
    QVERIFY2(!m_host->error, qPrintable(m_host->errorText));
    m_api = new VeskPython();
    m_window = new QWidget();
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_api->setMainWindowValue(m_window);
    QVERIFY(m_host->bindCmd(m_api));
    m_host->RunCommand(QStringLiteral("import VeskApp\nfrom VeskApp import cmd"));
}

// The host is deleted before the API and the window it was given.
void BindingTest::cleanupTestCase()
{
    delete m_host;
    delete m_api;
    delete m_window;
}

// Each row pairs Python code with the exact text run() must return for it, including exception
// messages word for word.
void BindingTest::pythonSees_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");

    QTest::newRow("module contents")
        << "result = ','.join(n for n in ('VeskPython','Device','QIntList','cmd') if hasattr(VeskApp, n))"
        << "VeskPython,Device,QIntList,cmd";
    // Both addShot overloads emit doAddShot. After the disconnect, the 'z' call is not recorded,
    // so only two entries appear.
    QTest::newRow("addShot list and pair")
        << "got = []\ncmd.doAddShot.connect(got.append)\ncmd.addShot(['a', 'b', 'c'])\ncmd.addShot('x', 'y')\n"
           "cmd.doAddShot.disconnect(got.append)\ncmd.addShot('z', 'z')\nresult = repr(got)"
        << "[['a', 'b', 'c'], ['x', 'y']]";
    QTest::newRow("wrong argument types")
        << "cmd.configureDevice('1', 'x')"
        << "EXC TypeError: 'VeskApp.VeskPython.configureDevice' called with wrong argument types:\n"
           "  VeskApp.VeskPython.configureDevice(str, str)\n"
           "Supported signatures:\n"
           "  VeskApp.VeskPython.configureDevice(self,deviceId:int,settings:QString)->bool";
    QTest::newRow("overloads listed")
        << "cmd.addShot(1)"
        << "EXC TypeError: 'VeskApp.VeskPython.addShot' called with wrong argument types:\n"
           "  VeskApp.VeskPython.addShot(int)\n"
           "Supported signatures:\n"
           "  0:VeskApp.VeskPython.addShot(self,arg__1:QStringList)\n"
           "  1:VeskApp.VeskPython.addShot(self,arg__1:QString,arg__2:QString)";
    QTest::newRow("wrong argument count")
        << "cmd.record(1)"
        << "EXC TypeError: 'VeskApp.VeskPython.record' called with wrong argument types:\n"
           "  VeskApp.VeskPython.record(int)\n"
           "Supported signatures:\n"
           "  VeskApp.VeskPython.record(self)";
    // A keyword argument counts as no positional argument, so the call is reported as
    // getTakeData() with no types.
    QTest::newRow("keywords refused")
        << "cmd.getTakeData(id=0)" << "EXC TypeError: 'VeskApp.VeskPython.getTakeData' called with wrong argument types:\n"
                                      "  VeskApp.VeskPython.getTakeData()\n"
                                      "Supported signatures:\n"
                                      "  VeskApp.VeskPython.getTakeData(self,id:int)->QMap[QString, QString]";
    // No take model is set in this test, so every take lookup answers empty, the count is 0 and
    // createDevice answers -1.
    QTest::newRow("answers without a take model")
        << "result = repr((cmd.getTakeData(-1), cmd.getTakeData(0), cmd.getTakeCount(), cmd.createDevice('x')))"
        << "({}, {}, 0, -1)";
    QTest::newRow("device defaults")
        << "d = VeskApp.Device()\nresult = repr((d.deviceId, d.pluginId, d.name, d.status, d.info, d.enabled, d.takes))"
        << "(0, 0, '', '', '', False, [])";
    // Assigning takes stores a copy and every read returns a copy. So appending 'b' to t, or 'c'
    // to d.takes, leaves the stored list as ['a'].
    QTest::newRow("device attributes store copies")
        << "d = VeskApp.Device()\nt = ['a']\nd.takes = t\nt.append('b')\nd.takes.append('c')\nd.enabled = True\n"
           "d.name = 'cam\\u00e9'\nresult = repr((d.takes, d.enabled, d.name))"
        << "(['a'], True, 'cam\u00e9')";
    QTest::newRow("deviceId wrong type")
        << "VeskApp.Device().deviceId = 'x'" << "EXC TypeError: wrong type attributed to 'deviceId', 'int' or convertible type expected";
    QTest::newRow("pluginId wrong type")
        << "VeskApp.Device().pluginId = 1.5" << "EXC TypeError: wrong type attributed to 'pluginId', 'int' or convertible type expected";
    QTest::newRow("name wrong type")
        << "VeskApp.Device().name = 3" << "EXC TypeError: wrong type attributed to 'name', 'QString' or convertible type expected";
    QTest::newRow("takes wrong type")
        << "VeskApp.Device().takes = 'abc'" << "EXC TypeError: wrong type attributed to 'takes', 'QStringList' or convertible type expected";
    QTest::newRow("enabled wrong type")
        << "VeskApp.Device().enabled = 'yes'" << "EXC TypeError: wrong type attributed to 'enabled', 'bool' or convertible type expected";
    QTest::newRow("deleting an attribute")
        << "del VeskApp.Device().status" << "EXC TypeError: 'status' may not be deleted";
    // A read of currentConfig is a copy, so adding 'x' to c leaves the stored map unchanged.
    QTest::newRow("currentConfig reads are copies")
        << "cmd.currentConfig = {'DataDirectory': '/d'}\nc = cmd.currentConfig\nc['x'] = 'y'\nresult = repr(cmd.currentConfig)"
        << "{'DataDirectory': '/d'}";
    QTest::newRow("currentSelectedTakes wrong type")
        << "cmd.currentSelectedTakes = 5" << "EXC TypeError: wrong type attributed to 'currentSelectedTakes', 'QList' or convertible type expected";
    QTest::newRow("meta wrong type")
        << "cmd.meta = ['a']" << "EXC TypeError: wrong type attributed to 'meta', 'QMap' or convertible type expected";
    // getMetaValues also returns a copy: m gains 'q' while cmd.meta keeps only 'k'.
    QTest::newRow("meta through methods")
        << "cmd.clearMetaValues()\ncmd.setMetaValue('k', 'v')\nm = cmd.getMetaValues()\nm['q'] = 'r'\nresult = repr((cmd.meta, m))"
        << "({'k': 'v'}, {'k': 'v', 'q': 'r'})";
    QTest::newRow("newDevice is a fresh record")
        << "a = cmd.newDevice()\na.name = 'x'\nb = cmd.newDevice()\nresult = repr((a.name, b.name, type(a).__name__))"
        << "('x', '', 'Device')";
    // emit(21) reaches the lambda as 42. After disconnect() with no arguments, gotoShot(5) adds
    // nothing, so only [42] remains.
    QTest::newRow("signal emit from Python reaches Python")
        << "got = []\ncmd.doGotoShot.connect(lambda n: got.append(n * 2))\ncmd.doGotoShot.emit(21)\ncmd.doGotoShot.disconnect()\n"
           "cmd.gotoShot(5)\nresult = repr(got)"
        << "[42]";
    QTest::newRow("signal emit with wrong type")
        << "cmd.doSetShot.emit(3)" << "EXC TypeError: doSetShot(QString).emit(): argument types do not match";
    // An exception raised in a Python slot does not reach the caller of record(), and the code
    // after it keeps running.
    QTest::newRow("Python slot error does not break the caller")
        << "def bad(*a):\n    raise ValueError('in slot')\ncmd.doRecord.connect(bad)\ncmd.record()\ncmd.doRecord.disconnect(bad)\nresult = 'went on'"
        << "went on";
    // Traced: append 2 gives [2], push_back 3 gives [2, 3], prepend 1 gives [1, 2, 3], l[1] = 20
    // gives [1, 20, 3], pop_back gives [1, 20]. So the length is 2 and l[-1] is 20.
    QTest::newRow("QIntList")
        << "l = VeskApp.QIntList()\nl.append(2)\nl.push_back(3)\nl.prepend(1)\nl[1] = 20\nl.pop_back()\n"
           "result = repr((len(l), l[0], l[-1], list(l), l.data()))"
        << "(2, 1, 20, [1, 20], [1, 20])";
    QTest::newRow("QIntList empty pop")
        << "VeskApp.QIntList().pop_front()" << "EXC IndexError: QIntList is empty";
    // A Python subclass keeps the signals and methods. getTimecode returns the string 'ab', so
    // twice(2) repeats it to 'abab'.
    QTest::newRow("subclass")
        << "class Api(VeskApp.VeskPython):\n    def twice(self, x):\n        return self.getTimecode() * x\n"
           "a = Api()\ngot = []\na.doRecord.connect(lambda: got.append('rec'))\na.record()\na.setTimecode('ab')\n"
           "result = repr((a.twice(2), got, isinstance(a, VeskApp.VeskPython)))"
        << "('abab', ['rec'], True)";
    QTest::newRow("constructed with parent")
        << "child = VeskApp.VeskPython(parent=cmd)\nchild.setTimecode('x')\nresult = child.getTimecode()"
        << "x";
    // The second import gets the cached module, so both names refer to the same module and the
    // same cmd.
    QTest::newRow("import twice")
        << "import VeskApp as a\nimport VeskApp as b\nresult = repr((a is b, a.cmd is b.cmd))" << "(True, True)";
}

void BindingTest::pythonSees()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);
    QCOMPARE(run(code), expected);
}

// The spies are attached before the Python code runs, so they record every emission it causes.
void BindingTest::argumentsReachTheSignals()
{
    QSignalSpy devices(m_api, &VeskPython::doSetDevices);
    QSignalSpy audio(m_api, &VeskPython::changeAudioSettings);
    QSignalSpy shot(m_api, &VeskPython::doSetShot);
    QSignalSpy wrap(m_api, &VeskPython::doWrapShoot);
    QSignalSpy exported(m_api, &VeskPython::doExportTakes);
    QCOMPARE(run("a = VeskApp.Device()\na.deviceId = 7\na.name = 'cam'\na.takes = ['t1']\n"
                 "b = VeskApp.Device()\nb.enabled = True\nb.status = 'ONLINE'\n"
                 "cmd.setDevices([a, b])\ncmd.setAudioSettings(48000, 24)\ncmd.doSetShot.emit('S\\n1')\n"
                 "cmd.wrapShoot('/stage/Day 1.veskcap')\ncmd.exportTakes('ale', '/x/day.ale', True)\nresult = 'ok'"),
             QStringLiteral("ok"));
    QCOMPARE(wrap.count(), 1);
    QCOMPARE(wrap.at(0), QVariantList({QStringLiteral("/stage/Day 1.veskcap")}));
    QCOMPARE(exported.count(), 1);
    QCOMPARE(exported.at(0), QVariantList({QStringLiteral("ale"), QStringLiteral("/x/day.ale"), true}));
    QCOMPARE(devices.count(), 1);
    // doSetDevices carries the list as a single QVariant argument, unpacked here as QList<Device>.
    const auto list = devices.at(0).at(0).value<QList<Device>>();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).deviceId, 7);
    QCOMPARE(list.at(0).name, QStringLiteral("cam"));
    QCOMPARE(list.at(0).takes, QStringList({"t1"}));
    QVERIFY(list.at(1).enabled);
    QCOMPARE(list.at(1).status, QStringLiteral("ONLINE"));
    QCOMPARE(audio.at(0), QVariantList({48000, 24}));
    // The Python source holds a backslash and an n, which Python turns into a real newline, so the
    // emitted string is "S", a line break and "1".
    QCOMPARE(shot.at(0).at(0).toString(), QStringLiteral("S\n1"));
}

// The worker emits doUpdateDevice while the main thread is busy inside run(), so the Python slot
// has not run when run() returns. QTRY_COMPARE then spins the event loop, the queued call runs,
// and the slot records that it ran on the main thread.
void BindingTest::pythonSlotRunsOnMainThreadForEmitFromPythonThread()
{
    QCOMPARE(run("import threading\n"
                 "seen = []\n"
                 "def on_update(device):\n"
                 "    seen.append((device.name, threading.current_thread() is threading.main_thread()))\n"
                 "cmd.doUpdateDevice.connect(on_update)\n"
                 "def worker():\n"
                 "    d = VeskApp.Device()\n"
                 "    d.name = 'from thread'\n"
                 "    cmd.updateDevice(d)\n"
                 "t = threading.Thread(target=worker)\n"
                 "t.start()\n"
                 "t.join()\n"
                 "result = repr(seen)"),
             QStringLiteral("[]")); // queued: nothing ran on the worker thread
    QTRY_COMPARE(run("result = repr(seen)"), QStringLiteral("[('from thread', True)]"));
    run("cmd.doUpdateDevice.disconnect(on_update)");
}

void BindingTest::pythonThreadPrintingReachesConsole()
{
    ScriptWidget console;
    connect(m_api, &VeskPython::doWrite, &console, &ScriptWidget::write);
    m_host->RunCommand(PythonHooks::redirectOutput());
    m_host->RunCommand(QStringLiteral("import threading, time\n"
                                      "def talk():\n"
                                      "    for i in range(3):\n"
                                      "        print('line', i)\n"
                                      "        time.sleep(0.01)\n"
                                      "threading.Thread(target=talk).start()\n"));
    QTRY_VERIFY_WITH_TIMEOUT(console.shownText().contains(QLatin1String("line 2\n")), 5000);
    QVERIFY(console.shownText().startsWith(QLatin1String("line 0\nline 1\n")));
    m_host->RunCommand(PythonHooks::restoreOutput());
    disconnect(m_api, &VeskPython::doWrite, &console, &ScriptWidget::write);
}

// cmd.getMainWindow returns a handle of type QtWidget, not the widget itself.
void BindingTest::mainWindowAndSlateWidgetsAsHandles()
{
    QCOMPARE(run("w = cmd.getMainWindow()\nresult = repr((type(w).__name__, w.objectName(), w.isValid()))"),
             QStringLiteral("('QtWidget', 'mainWindow', True)"));
    QCOMPARE(run("tc = cmd.timecodeWidget(w, 'DejaVu Sans', 'Bold')\n"
                 "top = cmd.timecodeWidget(None, '', '')\n"
                 "cmd.setTimecode('10:00:00:00')\ncmd.setRecording(True)\n"
                 "top.resize(300, 100)\n"
                 "result = repr((type(tc).__name__, tc.isValid(), top.width()))"),
             QStringLiteral("('QtWidget', True, 300)"));
    // Only tc was given w as parent; top has none, so exactly one readout is found below the
    // window. It shows the timecode and recording state set from Python.
    const auto widgets = m_window->findChildren<TimecodeWidget *>();
    QCOMPARE(widgets.size(), 1);
    QCOMPARE(widgets.first()->timecode(), QStringLiteral("10:00:00:00"));
    QVERIFY(widgets.first()->isRecording());

    QVERIFY(run("cmd.timecodeWidget('not a widget', '', '')")
                .startsWith(QLatin1String("EXC TypeError: 'VeskApp.VeskPython.timecodeWidget' called with wrong")));

    // Deleting the widget on the C++ side makes its Python handle report invalid, and a call
    // through it raises ValueError.
    delete widgets.first();
    QCOMPARE(run("result = repr(tc.isValid())"), QStringLiteral("False"));
    QCOMPARE(run("tc.show()"), QStringLiteral("EXC ValueError: the Qt object behind this handle has been deleted"));
    run("top.close()");
    QCOMPARE(run("result = repr(top.isVisible())"), QStringLiteral("False"));
}

// A plug-in's thread calls what only the main thread may do: it runs there, and the thread
// gets the answer.
void BindingTest::widgetCallsFromAPythonThreadRunOnTheMainThread_data()
{
    QTest::addColumn<QString>("call");      // Python expression, run on a thread of its own
    QTest::addColumn<QString>("expected");  // repr of its value

    QTest::newRow("object name") << "w.objectName()" << "'mainWindow'";
    QTest::newRow("class name") << "w.className()" << "'QWidget'";
    QTest::newRow("close") << "(top.close(), top.isVisible())" << "(True, False)";
    QTest::newRow("resize, then width and height") << "(top.resize(320, 90), top.width(), top.height())"
                                                   << "(None, 320, 90)";
    QTest::newRow("a new readout") << "type(cmd.timecodeWidget(w, '', '')).__name__" << "'QtWidget'";
    QTest::newRow("take count without a log") << "cmd.getTakeCount()" << "0";
    QTest::newRow("deleted widget") << "gone.show()" << "EXC ValueError: the Qt object behind this handle has been deleted";
}

// The script starts the worker without joining it, so run() answers '<unset>'. The widget call
// must wait until the main thread runs its event loop in the QTRY below.
void BindingTest::widgetCallsFromAPythonThreadRunOnTheMainThread()
{
    QFETCH(QString, call);
    QFETCH(QString, expected);
    QCOMPARE(run(QStringLiteral(
                     "import threading\n"
                     "w = cmd.getMainWindow()\n"
                     "top = cmd.timecodeWidget(None, '', '')\n"
                     "top.show()\n"
                     "gone = cmd.timecodeWidget(None, '', '')\n"
                     "gone.close()\n"
                     "answer = None\n"
                     "def worker():\n"
                     "    global answer\n"
                     "    try:\n"
                     "        answer = repr(%1)\n"
                     "    except Exception as e:\n"
                     "        answer = 'EXC ' + type(e).__name__ + ': ' + str(e)\n"
                     "thread = threading.Thread(target=worker)\n"
                     "thread.start()\n")
                     .arg(call)),
             QStringLiteral("<unset>"));
    // The readout closed above was a window of its own: deleting it makes its handle stale.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The only hidden top-level readouts deleted here are the ones closed earlier. m_window is
        // skipped because it is never shown and would otherwise match.
        if (widget != m_window && !widget->isVisible() && qobject_cast<TimecodeWidget *>(widget))
            delete widget;
    }
    // The main thread runs its event loop meanwhile, as the program's does.
    QTRY_VERIFY_WITH_TIMEOUT(run("result = repr(thread.is_alive())") == QStringLiteral("False"), 5000);
    QCOMPARE(run("result = answer"), expected);
    run("top.close()");
}

// The main thread waits for the very thread that asks it for something (a tear-down joining a
// plug-in's thread): the call gives up with TimeoutError naming itself instead of hanging both,
// and what it asked for is not done later either.
void BindingTest::mainThreadThatNeverComesIsATimeoutNotAHang()
{
    // The main thread sits in thread.join() inside run(), so it cannot serve the worker's close().
    // The call gives up after 5 s, and the 15 s bound checks that the wait ended. The
    // processEvents below checks that no queued close runs afterwards, so top stays visible.
    QElapsedTimer timer;
    timer.start();
    const QString answer = run("import threading\n"
                               "top = cmd.timecodeWidget(None, '', '')\n"
                               "top.show()\n"
                               "answer = None\n"
                               "def worker():\n"
                               "    global answer\n"
                               "    try:\n"
                               "        answer = repr(top.close())\n"
                               "    except Exception as e:\n"
                               "        answer = 'EXC ' + type(e).__name__ + ': ' + str(e)\n"
                               "thread = threading.Thread(target=worker)\n"
                               "thread.start()\n"
                               "thread.join()\n"
                               "result = answer\n");
    QVERIFY2(answer.startsWith(QLatin1String("EXC TimeoutError: VeskApp.QtWidget.close must run on the main thread, "
                                             "which did not take it within 5 s")),
             qPrintable(answer));
    QVERIFY(timer.elapsed() < 15000);
    QCoreApplication::processEvents();
    QCOMPARE(run("result = repr(top.isVisible())"), QStringLiteral("True"));
    run("top.close()");
}

void BindingTest::deletedObjectRaisesInsteadOfCrashing()
{
    // wrapApi returns a new reference, which reinterpret_steal adopts so that __main__.doomed
    // holds the only one. The GIL is held only within this block.
    auto *doomed = new VeskPython();
    {
        PythonGil gil;
        PyObject *wrapper = vesk::binding::wrapApi(doomed);
        QVERIFY(wrapper);
        py::module_::import("__main__").attr("doomed") = py::reinterpret_steal<py::object>(wrapper);
    }
    QCOMPARE(run("doomed.setTimecode('x')\nresult = doomed.getTimecode()"), QStringLiteral("x"));
    // Once the C++ object is deleted, both a method call and a signal lookup through the old
    // wrapper raise RuntimeError.
    delete doomed;
    QCOMPARE(run("doomed.getTimecode()"), QStringLiteral("EXC RuntimeError: Internal C++ object (VeskPython) already deleted."));
    QCOMPARE(run("doomed.doRecord"), QStringLiteral("EXC RuntimeError: Internal C++ object (VeskPython) already deleted."));
}

// The GIL is held for the whole test because py::cast is called directly. The repr lists keys in
// sorted order, the order QVariantMap keeps. 'big' is 1 << 40 = 1099511627776, past 32 bits. An
// empty QVariant becomes None and QByteArray becomes bytes.
void BindingTest::containerConversionsRoundTrip()
{
    PythonGil gil;
    const QVariantMap map{{"n", 1}, {"big", qlonglong(1) << 40}, {"f", 0.5}, {"s", "t\u00e9xt"}, {"b", true},
                          {"none", QVariant()}, {"list", QVariantList{1, "two"}}, {"bytes", QByteArray("\x00\x01", 2)}};
    py::object object = py::cast(map);
    QCOMPARE(py::repr(object).cast<QString>(),
             QStringLiteral("{'b': True, 'big': 1099511627776, 'bytes': b'\\x00\\x01', 'f': 0.5, "
                            "'list': [1, 'two'], 'n': 1, 'none': None, 's': 't\u00e9xt'}"));
    QCOMPARE(object.cast<QVariantMap>(), map);
    QCOMPARE(py::cast(QList<int>{3, 1}).cast<QList<int>>(), QList<int>({3, 1}));
    QCOMPARE(py::eval("VeskApp.QIntList([4, 5])", py::module_::import("__main__").attr("__dict__")).cast<QList<int>>(),
             QList<int>({4, 5}));
    QCOMPARE(py::cast(QList<QByteArray>{"a", "b"}).cast<QList<QByteArray>>(), QList<QByteArray>({"a", "b"}));
    // Text survives exactly, lone surrogates included.
    const QString odd = QStringLiteral("a") + QChar(0xdc00) + QString::fromUcs4(U"\U0001F3AC");
    QCOMPARE(py::cast(odd).cast<QString>(), odd);
}

// Timecode health as the main window reports it: the getters answer with typed values (None while
// an offset is unknown), the signal says when a state changes, not when other values do.
void BindingTest::timecodeHealthReachesPython()
{
    // Builds a health map for source "A" in which only state and the refused count vary.
    // offsetToClockFrames is an empty QVariant, which Python reads as None.
    const auto health = [](const char *state, int refused) {
        return QVariantMap{{"source", "A"},           {"state", QString::fromLatin1(state)},
                           {"rate", 25},              {"dropFrame", false},
                           {"refusedLastMinute", refused}, {"offsetToClockFrames", QVariant()}};
    };
    // Set before the Python slot connects, so the 'locked' state is not recorded.
    m_api->setTimecodeHealthValue(QStringLiteral("A"), health("locked", 0));
    QCOMPARE(run("got = []\ncmd.timecodeHealthChanged.connect(lambda s, st: got.append((s, st)))\n"
                 "result = 'ok'"),
             QStringLiteral("ok"));
    // The first call changes the state to 'lost' and is recorded. The second changes only
    // refusedLastMinute to 3, so no signal is emitted, yet the getters report 3. Source C answers
    // {} and source B answers ''.
    m_api->setTimecodeHealthValue(QStringLiteral("A"), health("lost", 0));
    m_api->setTimecodeHealthValue(QStringLiteral("A"), health("lost", 3));
    QCOMPARE(run("h = cmd.getTimecodeHealth('A')\n"
                 "result = repr((got, cmd.getTimecodeState('A'), h['rate'], h['refusedLastMinute'], "
                 "h['dropFrame'], h['offsetToClockFrames'], cmd.getTimecodeHealth('C'), "
                 "cmd.getTimecodeState('B')))\n"
                 "cmd.timecodeHealthChanged.disconnect()"),
             QStringLiteral("([('A', 'lost')], 'lost', 25, 3, False, None, {}, '')"));
}

// initTestCase runs first and cleanupTestCase last. The shared host carries Python globals between
// the functions and data rows in between.
QTEST_MAIN(BindingTest)
#include "tst_binding.moc"
