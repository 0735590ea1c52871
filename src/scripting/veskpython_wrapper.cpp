// VeskApp.VeskPython: the application API object for Python.
//
// Methods take positional arguments only and pick the first overload whose every argument
// converts (exact types first, then with conversions); when none does, TypeError names the
// method in full and lists its signatures. Every signal is an attribute holding a signal object
// with connect, disconnect and emit; Python callables connected to a signal run on the main
// thread with the GIL held, also when the signal is emitted on another thread.
#include "bindingsupport.h"
#include "mainthreadcall.h"
#include "device.h"
#include "python_cmd.h"
#include "pythongil.h"
#include "veskapp_module_wrapper.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSet>
#include <QThread>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace vesk::binding {
// The parent of a new slate widget: a QtWidget handle, or None for a top-level window.
struct WidgetParent
{
    // Null stands for a top-level window: the caster stores null for None and a live widget
    // pointer otherwise.
    QWidget *widget = nullptr;
};
} // namespace vesk::binding

namespace pybind11::detail {

// Lets one parameter slot of timecodeWidget accept either None or a QtWidget when the overload
// machinery loads its arguments.
template <>
struct type_caster<vesk::binding::WidgetParent>
{
    // The name given here is what pybind11 uses for this type in its own type descriptions.
    PYBIND11_TYPE_CASTER(vesk::binding::WidgetParent, const_name("VeskApp.QtWidget"));

    // The convert flag is ignored: the handle is always loaded without implicit conversion. Only a
    // QtWidget or None can match, in both passes of addMethod.
    bool load(handle source, bool)
    {
        if (source.is_none()) {
            value.widget = nullptr;
            return true;
        }
        // type_caster_base performs pybind11's lookup of the registered WidgetHandle class. A
        // plain QtObject fails it and load returns false, so the overload is simply not taken.
        type_caster_base<vesk::binding::WidgetHandle> handle;
        if (!handle.load(source, false))
            return false;
        // widget() checks again through qobject_cast, so a handle whose widget was destroyed gives
        // null here.
        QWidget *widget = static_cast<vesk::binding::WidgetHandle &>(handle).widget();
        // A dead parent throws ValueError from inside argument loading instead of returning false.
        // That ends the overload search at once rather than ending in a TypeError that lists
        // signatures.
        if (!widget)
            throw value_error("the parent widget has been deleted");
        value.widget = widget;
        return true;
    }

    // Present only to complete the caster interface. Casting a WidgetParent to Python always gives
    // None.
    static pybind11::handle cast(const vesk::binding::WidgetParent &, return_value_policy, pybind11::handle)
    {
        return none().release();
    }
};

} // namespace pybind11::detail


namespace vesk::binding {

namespace {

// Prefix of every method name in signature texts and TypeError messages, as in
// VeskApp.VeskPython.write.
constexpr const char *kQualifiedClass = "VeskApp.VeskPython";

// ---------------------------------------------------------------------------------------------
// Ownership: Python owns a VeskPython it made, unless the object has a Qt parent when Python
// lets go, or was destroyed already. `cmd` is wrapped without ownership.

struct QObjectDeleter
{
    // Runs when the holder of a Python-made VeskPython lets go. Deletion is skipped when isAlive
    // rejects the pointer or a Qt parent exists, leaving such an object to its parent.
    void operator()(VeskPython *object) const
    {
        if (VeskPython::isAlive(object) && !object->parent())
            delete object;
    }
};
using VeskPythonHolder = std::unique_ptr<VeskPython, QObjectDeleter>;

// Bound methods, signal attributes and connect, disconnect and emit pass self through here first.
// A wrapper whose VeskPython is gone raises RuntimeError before any member is touched.
VeskPython &live(VeskPython &self)
{
    if (!VeskPython::isAlive(&self))
        throw std::runtime_error("Internal C++ object (VeskPython) already deleted.");
    return self;
}

// ---------------------------------------------------------------------------------------------
// Methods

using Attempt = std::function<bool(VeskPython &, const py::tuple &, bool, py::object &)>;

// What the API page says of the operations that callOnMainThread() runs.
const std::string kMainThreadNote =
    " Runs on the main thread; from another thread the caller waits for it (at most 5 s, then TimeoutError).";

// One callable form of a Python method: the text shown in docstrings and errors, and an attempt
// that converts the arguments and calls the C++ function when all of them convert.
struct Overload
{
    std::string signature;
    // Returns false when the argument count or a conversion does not fit, leaving result as it
    // was. Returns true after the call, with its return value in result; exceptions thrown by the
    // call pass through.
    Attempt attempt;
};

// Turns a Python argument tuple into a C++ call for the fixed parameter list Args. Every Overload
// is built on it.
template <typename Function, typename Return, typename... Args>
struct Invoker
{
    template <std::size_t... I>
    static bool run(const Function &function, VeskPython &self, const py::tuple &args, bool convert,
                    py::object &result, std::index_sequence<I...>)
    {
        // The count has to match exactly, since this mechanism has no default arguments. write()
        // with zero or two arguments fails this overload.
        if (args.size() != sizeof...(Args))
            return false;
        // One pybind11 caster per parameter. make_caster strips references, so a const QString &
        // parameter is loaded by the QString caster, which holds the converted value.
        std::tuple<py::detail::make_caster<Args>...> casters;
        // The && fold stops at the first argument that does not load, so later casters are not
        // run. convert is false in addMethod's first pass, which allows exact types only.
        if (!(std::get<I>(casters).load(py::handle(PyTuple_GET_ITEM(args.ptr(), I)), convert) && ...))
            return false;
        // Three return cases: void gives None, a py::object is passed through as is, and any other
        // value is converted with the move policy so pybind11 can take the temporary.
        if constexpr (std::is_void_v<Return>) {
            function(self, py::detail::cast_op<Args>(std::get<I>(casters))...);
            result = py::none();
        } else if constexpr (std::is_same_v<Return, py::object>) {
            result = function(self, py::detail::cast_op<Args>(std::get<I>(casters))...);
        } else {
            result = py::cast(function(self, py::detail::cast_op<Args>(std::get<I>(casters))...),
                              py::return_value_policy::move);
        }
        return true;
    }
};

// From a member function of VeskPython.
template <typename Return, typename... Args>
Overload overload(std::string signature, Return (VeskPython::*method)(Args...))
{
    // Wraps the member pointer in a callable taking VeskPython & first, so member functions and
    // free functions share one Invoker shape.
    auto function = [method](VeskPython &self, Args... args) -> Return { return (self.*method)(args...); };
    using I = Invoker<decltype(function), Return, Args...>;
    return {std::move(signature), [function](VeskPython &self, const py::tuple &args, bool convert, py::object &result) {
                return I::run(function, self, args, convert, result, std::index_sequence_for<Args...>{});
            }};
}

// Const members have a different member-pointer type and therefore need this second overload.
template <typename Return, typename... Args>
Overload overload(std::string signature, Return (VeskPython::*method)(Args...) const)
{
    auto function = [method](VeskPython &self, Args... args) -> Return { return (self.*method)(args...); };
    using I = Invoker<decltype(function), Return, Args...>;
    return {std::move(signature), [function](VeskPython &self, const py::tuple &args, bool convert, py::object &result) {
                return I::run(function, self, args, convert, result, std::index_sequence_for<Args...>{});
            }};
}

// From a function of (VeskPython&, Args...).
template <typename Return, typename... Args>
Overload overloadFunction(std::string signature, Return (*function)(VeskPython &, Args...))
{
    using I = Invoker<decltype(function), Return, Args...>;
    // Free functions already take VeskPython & first, so the function pointer is stored directly.
    // These are the wrappers below that add main-thread dispatch or handle conversion.
    return {std::move(signature), [function](VeskPython &self, const py::tuple &args, bool convert, py::object &result) {
                return I::run(function, self, args, convert, result, std::index_sequence_for<Args...>{});
            }};
}

// Builds the TypeError text. For write(1, 2) it reads: 'VeskApp.VeskPython.write' called with
// wrong argument types, then VeskApp.VeskPython.write(int, int), then the supported signatures,
// numbered 0:, 1: only when there are several.
std::string wrongArgumentsMessage(const std::string &name, const std::vector<Overload> &overloads,
                                  const py::tuple &args)
{
    const std::string qualified = std::string(kQualifiedClass) + "." + name;
    std::string given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i)
            given += ", ";
        // Each argument is shown by its type's name, such as int or str, never by its value.
        given += py::str(py::type::handle_of(args[i]).attr("__name__")).cast<std::string>();
    }
    std::string message = "'" + qualified + "' called with wrong argument types:\n  " + qualified + "("
        + given + ")\nSupported signatures:";
    for (std::size_t i = 0; i < overloads.size(); ++i) {
        message += "\n  ";
        if (overloads.size() > 1)
            message += std::to_string(i) + ":";
        message += overloads[i].signature;
    }
    return message;
}

// Registers one Python method taking *args and **kwargs, so the overload choice is made here
// rather than by pybind11's dispatch. The docstring lists the signatures, then a blank line, then
// the description.
template <typename PyClass>
void addMethod(PyClass &cls, const char *name, std::vector<Overload> overloads, const std::string &description)
{
    std::string doc;
    for (std::size_t i = 0; i < overloads.size(); ++i) {
        if (overloads.size() > 1)
            doc += std::to_string(i) + ":";
        doc += overloads[i].signature + "\n";
    }
    doc += "\n" + description;
    const std::string methodName = name;
    cls.def(
        name,
        [methodName, overloads](VeskPython &self, const py::args &args, const py::kwargs &kwargs) -> py::object {
            // Checked before any argument matching, so a dead object raises RuntimeError even when
            // the arguments are also wrong.
            live(self);
            // Any keyword argument skips matching entirely and ends in the TypeError below,
            // because overloads take positional arguments only.
            if (kwargs.size() == 0) {
                py::object result;
                // Two passes: first every overload with exact types, then every overload with
                // conversions. An int given for a float parameter therefore matches only in the
                // second pass, where pybind11 allows that conversion.
                for (bool convert : {false, true}) {
                    for (const Overload &candidate : overloads) {
                        // The first overload that converts wins and its result is returned; later
                        // ones are not tried.
                        if (candidate.attempt(self, args, convert, result))
                            return result;
                    }
                }
            }
            throw py::type_error(wrongArgumentsMessage(methodName, overloads, args));
        },
        doc.c_str());
}

// Builds signature text in the form the docstrings use. For example, sig("gotoShot", "arg__1:int")
// gives VeskApp.VeskPython.gotoShot(self,arg__1:int).
std::string sig(const char *name, const char *parameters = "", const char *result = "")
{
    std::string text = std::string(kQualifiedClass) + "." + name + "(self";
    // An empty parameter string adds nothing, so sig("record") gives
    // VeskApp.VeskPython.record(self), and an empty result adds no arrow.
    if (*parameters)
        text += std::string(",") + parameters;
    text += ")";
    if (*result)
        text += std::string("->") + result;
    return text;
}

// The WidgetParent caster has already reduced parent to a live widget or null. The new widget is
// wrapped on the calling thread after the main-thread call returns.
py::object timecodeWidget(VeskPython &self, WidgetParent parent, const QString &fontName, const QString &fontStyle)
{
    // The parent pointer and the font texts are copied into the main-thread work. The widget is
    // created there, and only its pointer comes back.
    QWidget *widget = callOnMainThread("VeskApp.cmd.timecodeWidget", [&self, parent, fontName, fontStyle] {
        return self.timecodeWidget(parent.widget, fontName, fontStyle);
    });
    // A null widget becomes None; any other becomes a QtWidget handle.
    return handleFor(widget);
}

// The take model belongs to the main thread.
int getTakeCount(VeskPython &self)
{
    return callOnMainThread("VeskApp.cmd.getTakeCount", [&self] { return self.getTakeCount(); });
}

QMap<QString, QString> getTakeData(VeskPython &self, int row)
{
    return callOnMainThread("VeskApp.cmd.getTakeData", [&self, row] { return self.getTakeData(row); });
}

QString getTakeDeviceRecord(VeskPython &self, int row)
{
    return callOnMainThread("VeskApp.cmd.getTakeDeviceRecord", [&self, row] { return self.getTakeDeviceRecord(row); });
}

// Nothing is returned, but the call still goes through callOnMainThread, with the waiting rule of
// the main-thread note.
void setUserData(VeskPython &self, const QString &take, const QString &data)
{
    callOnMainThread("VeskApp.cmd.setUserData", [&self, take, data] { self.setUserData(take, data); });
}

// One field of a take's edit, through the take list's own edit (see VeskPython::editTake).
void editTakeField(VeskPython &self, const char *operation, int row, const char *field, const QString &value)
{
    // What the main-thread step reports back: found is false for a bad row; otherwise refusal
    // holds editTake's text, empty when the edit was accepted.
    struct Outcome
    {
        bool found = false;
        QString refusal;
    };
    // The row check and the edit run inside the same main-thread call, so both see the same take
    // count.
    const Outcome outcome = callOnMainThread(operation, [&self, row, field, value] {
        // Row 0 is the first take. With 5 takes, rows 0 to 4 are edited, while 5 or -1 give
        // IndexError.
        if (row < 0 || row >= self.getTakeCount())
            return Outcome{};
        // field is the Latin-1 key, such as notes, description or select, that editTake receives
        // to choose what it changes.
        return Outcome{true, self.editTake(row, QString::fromLatin1(field), value)};
    });
    // The exceptions are raised on the calling thread once the main-thread work has returned:
    // IndexError for a bad row, ValueError carrying editTake's text for a refused value.
    if (!outcome.found)
        throw py::index_error(std::string(operation) + ": no take in row " + std::to_string(row));
    if (!outcome.refusal.isEmpty())
        throw py::value_error(std::string(operation) + ": " + outcome.refusal.toStdString());
}

// The three setters differ only in the operation name used in messages and the field key passed
// on.
void setTakeNotes(VeskPython &self, int row, const QString &notes)
{
    editTakeField(self, "VeskApp.cmd.setTakeNotes", row, "notes", notes);
}

void setTakeDescription(VeskPython &self, int row, const QString &description)
{
    editTakeField(self, "VeskApp.cmd.setTakeDescription", row, "description", description);
}

void setTakeSelect(VeskPython &self, int row, const QString &select)
{
    editTakeField(self, "VeskApp.cmd.setTakeSelect", row, "select", select);
}

// No main-thread call here. handleFor gives a QtWidget when the window is a widget, a QtObject for
// any other object, and None for null.
py::object getMainWindow(VeskPython &self)
{
    return handleFor(self.getMainWindow());
}

// Two free functions give the two overloaded addShot members an unambiguous function pointer each
// for overloadFunction.
void addShotList(VeskPython &self, const QStringList &fields) { self.addShot(fields); }
void addShotPair(VeskPython &self, const QString &first, const QString &second) { self.addShot(first, second); }

// ---------------------------------------------------------------------------------------------
// Signals

// A Python callable kept by a connection. Released with the GIL, or leaked once the
// interpreter is gone (the API object outlives it).
struct PythonCallable
{
    // Holds a strong reference to the Python callable for as long as any owner of this shared_ptr,
    // the registry entry or the connection lambda, keeps it.
    explicit PythonCallable(py::object f) : callable(std::move(f)) {}
    // The last shared_ptr may be released on any thread, so the reference is dropped while holding
    // the GIL.
    ~PythonCallable()
    {
        // Once the interpreter is finalised, decrementing the count would touch a dead
        // interpreter. The reference is released without a decrement and the object is left
        // leaked.
        if (!Py_IsInitialized()) {
            callable.release();
            return;
        }
        PythonGil gil;
        callable = py::object();
    }
    py::object callable;
};

// Runs on whatever thread the connection delivers to. makeArgs is called only after the GIL is
// taken, because building the tuple creates Python objects.
void callPython(const std::shared_ptr<PythonCallable> &target, const std::function<py::tuple()> &makeArgs)
{
    // Emissions that arrive after finalisation are dropped without a call.
    if (!Py_IsInitialized())
        return;
    PythonGil gil;
    try {
        // The tuple is unpacked as positional arguments: a signal carrying an int and a bool calls
        // slot(i, b).
        target->callable(*makeArgs());
    } catch (py::error_already_set &e) {
        // A Python exception in a slot is printed and cleared instead of propagating into Qt's
        // signal delivery, so the emitting code carries on.
        e.restore();
        PyErr_Print();
    } catch (const std::exception &e) {
        // C++ exceptions, for example from argument conversion, become a RuntimeError that is
        // printed the same way.
        PyErr_SetString(PyExc_RuntimeError, e.what());
        PyErr_Print();
    }
}

// Everything Python needs for one VeskPython signal: attribute name, Qt method signature, optional
// description, and connect and emit functions built for the signal's argument types.
struct SignalDescriptor
{
    std::string name;
    std::string signature;
    // What the signal means, for the API page; may be empty.
    std::string description;
    // Makes a Qt connection from sender to a lambda tied to context. The lambda keeps a copy of
    // the callable's shared_ptr.
    std::function<QMetaObject::Connection(VeskPython *, QObject *, std::shared_ptr<PythonCallable>)> connect;
    // Converts a Python tuple to the signal's argument types and emits on sender, throwing
    // TypeError on a mismatch.
    std::function<void(VeskPython *, const py::tuple &)> emit;
};

// Args is deduced from the signal's member-pointer type, so one template serves every row of the
// table.
template <typename... Args>
SignalDescriptor signalDescriptor(const char *name, void (VeskPython::*signal)(Args...),
                                  const char *description = "")
{
    SignalDescriptor d;
    d.name = name;
    d.description = description;
    // The signature text comes from the meta-object, in the form name(type,type).
    const QMetaMethod method = QMetaMethod::fromSignal(signal);
    d.signature = method.methodSignature().toStdString();
    // context decides the receiving thread. With AutoConnection, an emission on another thread is
    // queued to the context's thread, which connectSignal sets to the main thread.
    d.connect = [signal](VeskPython *sender, QObject *context, std::shared_ptr<PythonCallable> target) {
        // Without an application object there is no event loop to queue to (a plain Python
        // interpreter): the callable then runs on the emitting thread.
        const Qt::ConnectionType type = QCoreApplication::instance() ? Qt::AutoConnection : Qt::DirectConnection;
        // Deleting context or disconnecting the returned connection ends delivery to the callable.
        return QObject::connect(
            sender, signal, context,
            [target](Args... values) { callPython(target, [&] { return py::make_tuple(values...); }); }, type);
    };
    // signature is copied out of d so that the emit lambda does not refer to the descriptor being
    // built, which is returned by value.
    const std::string signature = d.signature;
    d.emit = [signal, signature](VeskPython *sender, const py::tuple &args) {
        // The exact argument count is required. For a signal with two parameters, emit(1) raises
        // TypeError saying 2 argument(s) are taken and 1 given.
        if (args.size() != sizeof...(Args)) {
            throw py::type_error(signature + ".emit() takes " + std::to_string(sizeof...(Args))
                                 + " argument(s), " + std::to_string(args.size()) + " given");
        }
        // decay_t removes const and reference, so a const QString & parameter is loaded by the
        // QString caster.
        std::tuple<py::detail::make_caster<std::decay_t<Args>>...> casters;
        bool ok = true;
        std::size_t index = 0;
        // Conversions are allowed here. The comma fold runs left to right, so index follows the
        // parameters, and ok short-circuits so loading stops at the first failure.
        std::apply([&](auto &...caster) {
            ((ok = ok && caster.load(py::handle(PyTuple_GET_ITEM(args.ptr(), index++)), true)), ...);
        }, casters);
        if (!ok)
            throw py::type_error(signature + ".emit(): argument types do not match");
        // cast_op yields a reference to each converted value. Q_EMIT runs on the calling thread,
        // and connected Python slots are reached per their connection type.
        std::apply([&](auto &...caster) {
            Q_EMIT (sender->*signal)(py::detail::cast_op<std::decay_t<Args> &>(caster)...);
        }, casters);
    };
    return d;
}

// Built once on first use and never changed afterwards, so its elements keep their addresses.
// Connection entries, SignalInstance values and property getters keep pointers into it.
const std::vector<SignalDescriptor> &signalTable()
{
    // Each row's name becomes a read-only attribute of VeskPython. Only formFinished and
    // progressCancelled carry a description for the API page.
    static const std::vector<SignalDescriptor> table = {
        signalDescriptor("doWrite", &VeskPython::doWrite),
        signalDescriptor("doDeviceTypes", &VeskPython::doDeviceTypes),
        signalDescriptor("doSetDevices", &VeskPython::doSetDevices),
        signalDescriptor("doUpdateDevice", &VeskPython::doUpdateDevice),
        signalDescriptor("doSetSubjects", &VeskPython::doSetSubjects),
        signalDescriptor("doClearShotList", &VeskPython::doClearShotList),
        signalDescriptor("doAddShot", &VeskPython::doAddShot),
        signalDescriptor("changeAudioSettings", &VeskPython::changeAudioSettings),
        signalDescriptor("doStartAudioRecording", &VeskPython::doStartAudioRecording),
        signalDescriptor("doStopAudioRecording", &VeskPython::doStopAudioRecording),
        signalDescriptor("doChangeDataDirectory", &VeskPython::doChangeDataDirectory),
        signalDescriptor("doLoadFile", &VeskPython::doLoadFile),
        signalDescriptor("doSave", &VeskPython::doSave),
        signalDescriptor("doSetTakeDeviceRecord", &VeskPython::doSetTakeDeviceRecord),
        signalDescriptor("doWrapCheck", &VeskPython::doWrapCheck),
        signalDescriptor("doWrapCheckResult", &VeskPython::doWrapCheckResult),
        signalDescriptor("doSaveFile", &VeskPython::doSaveFile),
        signalDescriptor("doShowLightbulb", &VeskPython::doShowLightbulb),
        signalDescriptor("doLightbulbOn", &VeskPython::doLightbulbOn),
        signalDescriptor("doWriteLog", &VeskPython::doWriteLog),
        signalDescriptor("devicesChanged", &VeskPython::devicesChanged),
        signalDescriptor("doRecord", &VeskPython::doRecord),
        signalDescriptor("doPlay", &VeskPython::doPlay),
        signalDescriptor("doStop", &VeskPython::doStop),
        signalDescriptor("doCreateMark", &VeskPython::doCreateMark),
        signalDescriptor("doPrev", &VeskPython::doPrev),
        signalDescriptor("doNext", &VeskPython::doNext),
        signalDescriptor("doPrevShot", &VeskPython::doPrevShot),
        signalDescriptor("doNextShot", &VeskPython::doNextShot),
        signalDescriptor("doGotoShot", &VeskPython::doGotoShot),
        signalDescriptor("doSetShot", &VeskPython::doSetShot),
        signalDescriptor("doSetTakeNumber", &VeskPython::doSetTakeNumber),
        signalDescriptor("doSetTag", &VeskPython::doSetTag),
        signalDescriptor("doSlateClosed", &VeskPython::doSlateClosed),
        signalDescriptor("formFinished", &VeskPython::formFinished,
                         "A form of showForm was closed: formId, whether with OK, and the values as a JSON "
                         "object (\"{}\" when not with OK)."),
        signalDescriptor("timecodeHealthChanged", &VeskPython::timecodeHealthChanged),
        signalDescriptor("progressCancelled", &VeskPython::progressCancelled,
                         "The operator asked to stop the work of a showProgress dialog: its progressId."),
    };
    return table;
}

// Every Python callable connected to a signal, so that disconnect can find it and the host can
// drop them all before the interpreter goes.
struct ConnectionEntry
{
    // Compared by address only. Entries of a sender are removed when it is destroyed, so no entry
    // outlives the object it points to.
    VeskPython *sender = nullptr;
    // Together with sender and the callable, this identifies an entry for disconnect.
    const SignalDescriptor *signal = nullptr;
    std::shared_ptr<PythonCallable> callable;
    // Kept to disconnect explicitly before the context is deleted.
    QMetaObject::Connection connection;
    // Guarded because the context may already be gone when the entry is dropped; a null context is
    // skipped.
    QPointer<QObject> context;
};

// Process-wide state shared by connect, disconnect, the destroyed handler and
// releaseSignalConnections, which may run on different threads, hence the mutex.
struct ConnectionRegistry
{
    std::mutex mutex;
    std::vector<ConnectionEntry> entries;
    // Senders whose destroyed signal is already connected to forgetSender, so each sender gets
    // that connection once however many slots it has.
    QSet<VeskPython *> watchedSenders;
};

ConnectionRegistry &registry()
{
    // A function-local static, constructed on first use.
    static ConnectionRegistry instance;
    return instance;
}

// Disconnects and drops entries taken out of the registry; call without the registry's lock.
void dropEntries(std::vector<ConnectionEntry> &entries)
{
    // Called outside the registry lock: releasing a callable takes the GIL, and a thread holding
    // the GIL may be waiting for that lock in connect or disconnect.
    for (ConnectionEntry &entry : entries) {
        // Disconnecting first stops further deliveries before the context goes.
        QObject::disconnect(entry.connection);
        if (QObject *context = entry.context.data()) {
            // The context is deleted at once only on its own thread. Otherwise deleteLater leaves
            // the deletion to that thread's event loop.
            if (context->thread() == QThread::currentThread())
                delete context;
            else
                context->deleteLater();
        }
    }
    // Clearing drops the entries' references to their callables.
    entries.clear();
}

// Runs from the sender's destroyed signal and removes all of its entries, so the registry holds no
// pointer to the freed sender.
void forgetSender(VeskPython *sender)
{
    std::vector<ConnectionEntry> removed;
    {
        std::lock_guard lock(registry().mutex);
        auto &all = registry().entries;
        for (auto it = all.begin(); it != all.end();) {
            if (it->sender == sender) {
                removed.push_back(std::move(*it));
                it = all.erase(it);
            } else {
                ++it;
            }
        }
        // Leaving the watched set means a later object at the same address gets its own destroyed
        // connection.
        registry().watchedSenders.remove(sender);
    }
    dropEntries(removed);
}

// What a signal attribute returns: the sender and a pointer to its row in the signal table. A
// fresh value is made on each attribute read.
struct SignalInstance
{
    VeskPython *sender = nullptr;
    const SignalDescriptor *signal = nullptr;
};

// Each call adds a new connection, so connecting the same callable twice makes it run twice per
// emission.
bool connectSignal(const SignalInstance &instance, py::object callable)
{
    VeskPython *sender = &live(*instance.sender);
    // Checked before anything is created, so a bad argument leaves no context object behind.
    if (!PyCallable_Check(callable.ptr()))
        throw py::type_error(instance.signal->signature + ".connect() needs a callable");

    // The callable runs on the main thread: the context object lives there.
    auto *context = new QObject();
    // Without an application object, the context stays on the creating thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        context->moveToThread(app->thread());

    // Shared by the registry entry and the connection's lambda, so the callable lives until both
    // have let go.
    auto target = std::make_shared<PythonCallable>(callable);
    ConnectionEntry entry;
    entry.sender = sender;
    entry.signal = instance.signal;
    entry.callable = target;
    entry.context = context;
    entry.connection = instance.signal->connect(sender, context, target);

    // watch is decided under the lock, but the destroyed connection is made after the lock is
    // released, keeping Qt calls outside it.
    bool watch = false;
    {
        std::lock_guard lock(registry().mutex);
        registry().entries.push_back(std::move(entry));
        if (!registry().watchedSenders.contains(sender)) {
            registry().watchedSenders.insert(sender);
            watch = true;
        }
    }
    // The lambda has no context object, so it runs directly on the thread that destroys the
    // sender.
    if (watch)
        QObject::connect(sender, &QObject::destroyed, [sender] { forgetSender(sender); });
    // Always true; a failure throws instead.
    return true;
}

// With a callable, only the first matching entry is removed, so a callable connected twice needs
// two calls. With None, every Python slot of this signal on this sender goes. Returns whether
// anything was removed.
bool disconnectSignal(const SignalInstance &instance, py::object callable)
{
    VeskPython *sender = &live(*instance.sender);
    std::vector<ConnectionEntry> removed;
    {
        std::lock_guard lock(registry().mutex);
        auto &all = registry().entries;
        for (auto it = all.begin(); it != all.end();) {
            // Callables are compared with Python ==, so a bound method fetched twice from the same
            // object matches its earlier connection.
            const bool match = it->sender == sender && it->signal == instance.signal
                && (callable.is_none() || it->callable->callable.equal(callable));
            if (match) {
                removed.push_back(std::move(*it));
                it = all.erase(it);
                if (!callable.is_none())
                    break;
            } else {
                ++it;
            }
        }
    }
    const bool found = !removed.empty();
    dropEntries(removed);
    return found;
}

// ---------------------------------------------------------------------------------------------

void addMethods(py::class_<VeskPython, VeskPythonHolder> &cls)
{
    using V = VeskPython;
    // Each line registers one Python method: its signature text, the function that does the work,
    // and the description placed after the signatures. Calls go straight to VeskPython unless a
    // free function above adds main-thread dispatch or handle wrapping.
    addMethod(cls, "write", {overload(sig("write", "arg__1:QString"), &V::write)}, "Print text to the script console.");
    addMethod(cls, "flush", {overload(sig("flush"), &V::flush)}, "Does nothing; part of Python's stream protocol.");
    addMethod(cls, "writeLog", {overload(sig("writeLog", "arg__1:QString"), &V::writeLog)}, "Write a line to the log file beside the working file.");
    addMethod(cls, "newDevice", {overload(sig("newDevice", "", "VeskApp.Device"), &V::newDevice)}, "A new device record with every field zero or empty (the remaining time and space -1: not known).");
    addMethod(cls, "clearDevices", {overload(sig("clearDevices"), &V::clearDevices)}, "Forget the devices collected by addDevice; tells nobody.");
    addMethod(cls, "addDevice", {overload(sig("addDevice", "arg__1:VeskApp.Device"), &V::addDevice)}, "Add a device to the collected list and show the whole list.");
    addMethod(cls, "setDevices", {overload(sig("setDevices", "arg__1:QList[VeskApp.Device]"), &V::setDevices)}, "Show exactly these devices in the device list.");
    addMethod(cls, "updateDevice", {overload(sig("updateDevice", "arg__1:VeskApp.Device"), &V::updateDevice)}, "Update the rows of the device with this deviceId.");
    addMethod(cls, "setDeviceData", {overload(sig("setDeviceData", "arg__1:QString"), &V::setDeviceData)}, "Hand over the device data (JSON text) for the working file.");
    addMethod(cls, "getDeviceData", {overload(sig("getDeviceData", "", "QString"), &V::getDeviceData)}, "The device data last handed over.");
    addMethod(cls, "getPluginDevices", {overload(sig("getPluginDevices", "", "QStringList"), &V::getPluginDevices)}, "Names of the loaded native device plug-ins.");
    addMethod(cls, "createDevice", {overload(sig("createDevice", "idenifier:QString", "int"), &V::createDevice)}, "Create a native device of the named plug-in; its id, or -1.");
    addMethod(cls, "configureDevice", {overload(sig("configureDevice", "deviceId:int,settings:QString", "bool"), &V::configureDevice)}, "Configure a native device; false when there is no such device.");
    addMethod(cls, "deviceCommand", {overload(sig("deviceCommand", "deviceId:int,cmd:QString", "QString"), &V::deviceCommand)}, "Send a device-specific command to a native device; its answer.");
    addMethod(cls, "getDeviceEnabled", {overload(sig("getDeviceEnabled", "deviceId:int", "int"), &V::getDeviceEnabled)}, "1 when the native device exists and is enabled, else 0.");
    addMethod(cls, "setDeviceEnabled", {overload(sig("setDeviceEnabled", "deviceId:int,state:int"), &V::setDeviceEnabled)}, "Enable (non-zero) or disable (0) a native device.");
    addMethod(cls, "deleteDevice", {overload(sig("deleteDevice", "deviceId:int", "bool"), &V::deleteDevice)}, "Delete a native device; false when there is no such device.");
    addMethod(cls, "setSubjects", {overload(sig("setSubjects", "subjects:QStringList"), &V::setSubjects)}, "Show these subjects in the take panel.");
    addMethod(cls, "clearShotList", {overload(sig("clearShotList"), &V::clearShotList)}, "Empty the shot list.");
    // The only method here with two overloads: one list argument matches the first, two strings
    // the second, since the argument counts differ.
    addMethod(cls, "addShot",
              {overloadFunction(sig("addShot", "arg__1:QStringList"), &addShotList),
               overloadFunction(sig("addShot", "arg__1:QString,arg__2:QString"), &addShotPair)},
              "Add a shot: a list of fields (name, description, extra fields), or a name and a description.");
    addMethod(cls, "prevShot", {overload(sig("prevShot"), &V::prevShot)}, "Select the previous shot.");
    addMethod(cls, "nextShot", {overload(sig("nextShot"), &V::nextShot)}, "Select the next shot.");
    addMethod(cls, "gotoShot", {overload(sig("gotoShot", "arg__1:int"), &V::gotoShot)}, "Select the shot in this row.");
    addMethod(cls, "setShot", {overload(sig("setShot", "arg__1:QString"), &V::setShot)}, "Set the shot name of the next take.");
    addMethod(cls, "record", {overload(sig("record"), &V::record)}, "Press Record.");
    addMethod(cls, "play", {overload(sig("play"), &V::play)}, "Press Play.");
    addMethod(cls, "stop", {overload(sig("stop"), &V::stop)}, "Press Stop.");
    addMethod(cls, "prev", {overload(sig("prev"), &V::prev)}, "Select the previous take.");
    addMethod(cls, "next", {overload(sig("next"), &V::next)}, "Select the next take.");
    addMethod(cls, "createMark", {overload(sig("createMark", "arg__1:QString"), &V::createMark)}, "Add a mark with this name to the take being recorded.");
    addMethod(cls, "setTakeNumber", {overload(sig("setTakeNumber", "arg__1:int"), &V::setTakeNumber)}, "Set the take number of the next take.");
    addMethod(cls, "setTag", {overload(sig("setTag", "arg__1:QString"), &V::setTag)}, "Set the shot tag of the next take.");
    // The take reads and edits use the main-thread wrappers above, which is why the note is
    // appended to their descriptions.
    addMethod(cls, "getTakeCount", {overloadFunction(sig("getTakeCount", "", "int"), &getTakeCount)}, "The number of takes in the log." + kMainThreadNote);
    addMethod(cls, "getTakeData", {overloadFunction(sig("getTakeData", "id:int", "QMap[QString, QString]"), &getTakeData)}, "The nine cells of a take row (take, description, note, start, end, duration, info, select, data); empty for a row out of range." + kMainThreadNote);
    addMethod(cls, "getTakeDeviceRecord", {overloadFunction(sig("getTakeDeviceRecord", "row:int", "QString"), &getTakeDeviceRecord)}, "What every device did in the take of this row, and the take's verdict, as JSON text; empty for a take without a device record or a row out of range." + kMainThreadNote);
    addMethod(cls, "setTakeDeviceRecord", {overload(sig("setTakeDeviceRecord", "take:QString,id:int,record:QString,final:bool"), &V::setTakeDeviceRecord)}, "Store the device record (JSON text) of the take recorded under this name and id; final when it will not change any more.");
    addMethod(cls, "wrapCheck", {overload(sig("wrapCheck"), &V::wrapCheck)}, "The wrap check: match the takes' device records to what the devices hold (HyperDeck clips, OBS files on this computer, simulated devices); the window shows the result and writes it into each take's device record. Never changes a device's media.");
    addMethod(cls, "setWrapCheckResult", {overload(sig("setWrapCheckResult", "result:QString"), &V::setWrapCheckResult)}, "Hand over the wrap check's result (JSON text).");
    addMethod(cls, "setUserData", {overloadFunction(sig("setUserData", "take:QString,data:QString"), &setUserData)}, "Set the user data of every take with this name." + kMainThreadNote);
    addMethod(cls, "setTakeNotes", {overloadFunction(sig("setTakeNotes", "row:int,notes:QString"), &setTakeNotes)}, "Set the notes of the take in this row (0 is the first take), as an edit of its Notes cell in the take list does: the change is logged and the working file saved. IndexError for a row out of range." + kMainThreadNote);
    addMethod(cls, "setTakeDescription", {overloadFunction(sig("setTakeDescription", "row:int,description:QString"), &setTakeDescription)}, "Set the description of the take in this row, as setTakeNotes does the notes." + kMainThreadNote);
    addMethod(cls, "setTakeSelect", {overloadFunction(sig("setTakeSelect", "row:int,select:QString"), &setTakeSelect)}, "Set the select rating of the take in this row, as its Select box in the take list does: '--' (none), one of the select options or the rating it holds; ValueError for any other, IndexError for a row out of range." + kMainThreadNote);
    addMethod(cls, "takes", {overload(sig("takes", "", "QStringList"), &V::takes)}, "Names of all takes in log order.");
    addMethod(cls, "setTakes", {overload(sig("setTakes", "arg__1:QStringList"), &V::setTakes)}, "Replace the list of take names.");
    addMethod(cls, "selectedTakes", {overload(sig("selectedTakes", "", "QStringList"), &V::selectedTakes)}, "Names of the selected takes.");
    addMethod(cls, "setCurrentTakes", {overload(sig("setCurrentTakes", "arg__1:QStringList"), &V::setCurrentTakes)}, "Replace the names of the selected takes.");
    addMethod(cls, "setAudioSettings", {overload(sig("setAudioSettings", "sampleRate:int,sampleSize:int"), &V::setAudioSettings)}, "Announce audio settings.");
    addMethod(cls, "startAudioRecording", {overload(sig("startAudioRecording", "deviceName:QString,takeName:QString"), &V::startAudioRecording)}, "Record the audio input to a Broadcast WAV file for this take.");
    addMethod(cls, "stopAudioRecording", {overload(sig("stopAudioRecording"), &V::stopAudioRecording)}, "Stop the audio recording.");
    addMethod(cls, "currentAudioDevice", {overload(sig("currentAudioDevice", "", "QString"), &V::currentAudioDevice)}, "The audio device name kept by setCurrentAudioDevice.");
    addMethod(cls, "setCurrentAudioDevice", {overload(sig("setCurrentAudioDevice", "arg__1:QString"), &V::setCurrentAudioDevice)}, "Keep an audio device name.");
    addMethod(cls, "getCurrentFile", {overload(sig("getCurrentFile", "", "QString"), &V::getCurrentFile)}, "Path of the working file.");
    addMethod(cls, "getDataDirectory", {overload(sig("getDataDirectory", "", "QString"), &V::getDataDirectory)}, "The data directory.");
    addMethod(cls, "setDataDirectory", {overload(sig("setDataDirectory", "arg__1:QString"), &V::setDataDirectory)}, "Ask for another data directory.");
    addMethod(cls, "load", {overload(sig("load", "arg__1:QString"), &V::load)}, "Load a working file.");
    addMethod(cls, "save", {overload(sig("save"), &V::save)}, "Save the working file.");
    addMethod(cls, "saveAs", {overload(sig("saveAs", "arg__1:QString"), &V::saveAs)}, "Save the working file under another path.");
    addMethod(cls, "wrapShoot", {overload(sig("wrapShoot", "path:QString"), &V::wrapShoot)},
              "Write the day's deliverables (CSV, ALE, EDL, OTIO, shoot report as HTML and PDF) into a new folder "
              "under wrap/ of the shoot folder of this working file (the data directory for the temporary one). "
              "Returns at once; the console lists what was written and which takes were left out of a format.");
    addMethod(cls, "exportTakes", {overload(sig("exportTakes", "format:QString,path:QString,selectedOnly:bool"), &V::exportTakes)},
              "Write the take log (every take, or with selectedOnly the selected ones) as 'csv', 'ale', 'edl', "
              "'otio', 'html' or 'pdf' to path. Returns at once; the console says what was written.");
    addMethod(cls, "exportTakeList", {overload(sig("exportTakeList", "format:QString,path:QString,takeNames:QStringList"), &V::exportTakeList)},
              "Write the takes called takeNames (in the log's order) as 'csv', 'ale', 'edl', 'otio', 'html' or 'pdf' "
              "to path. Returns at once; the console says what was written.");
    addMethod(cls, "getMetaValues", {overload(sig("getMetaValues", "", "QMap[QString, QString]"), &V::getMetaValues)}, "A copy of the working file's metadata.");
    addMethod(cls, "setMetaValue", {overload(sig("setMetaValue", "arg__1:QString,arg__2:QString"), &V::setMetaValue)}, "Set one metadata value.");
    addMethod(cls, "clearMetaValues", {overload(sig("clearMetaValues"), &V::clearMetaValues)}, "Remove all metadata.");
    addMethod(cls, "getMainWindow", {overloadFunction(sig("getMainWindow", "", "VeskApp.QtObject"), &getMainWindow)}, "The main window.");
    addMethod(cls, "showLightbulb", {overload(sig("showLightbulb", "arg__1:bool"), &V::showLightbulb)}, "Show or hide the light-bulb button.");
    addMethod(cls, "lightbulbOn", {overload(sig("lightbulbOn", "arg__1:bool"), &V::lightbulbOn)}, "Switch the light-bulb button on or off.");
    // parent goes through the WidgetParent caster: None or a live QtWidget is accepted, a QtObject
    // that is not a widget gives TypeError, and a destroyed widget gives ValueError.
    addMethod(cls, "timecodeWidget",
              {overloadFunction(sig("timecodeWidget", "parent:VeskApp.QtWidget,fontName:QString,fontStyle:QString", "VeskApp.QtWidget"), &timecodeWidget)},
              "A new slate timecode readout, child of parent (None: a window of its own), kept current by the application." + kMainThreadNote);
    addMethod(cls, "setTimecode", {overload(sig("setTimecode", "arg__1:QString"), &V::setTimecode)}, "Show this timecode text on every slate readout.");
    addMethod(cls, "getTimecode", {overload(sig("getTimecode", "", "QString"), &V::getTimecode)}, "The timecode text last shown.");
    addMethod(cls, "setRecording", {overload(sig("setRecording", "arg__1:bool"), &V::setRecording)}, "Show or hide the recording dot on every slate readout.");
    addMethod(cls, "notifySlateClosed", {overload(sig("notifySlateClosed"), &V::notifySlateClosed)}, "Tell the application that the slate window was closed.");
    addMethod(cls, "slateShow", {overload(sig("slateShow", "screen:QString"), &V::slateShow)},
              "Show the slate window: full screen on the screen of this name (QScreen name, as the Slate settings "
              "list them) when the computer has more than one screen; an empty name, \"None\" or a single "
              "screen: an ordinary window the operator can move. A name no screen has (unplugged): the main "
              "window's screen, with a line in the console. Closing the window by hand (or Escape on it) calls "
              "notifySlateClosed. "
              "Like every slate call: callable from any thread, returns at once, the window is changed on the "
              "main thread; does nothing where no window can be shown.");
    addMethod(cls, "slateHide", {overload(sig("slateHide"), &V::slateHide)}, "Hide the slate window.");
    addMethod(cls, "slateSetText1", {overload(sig("slateSetText1", "text:QString"), &V::slateSetText1)},
              "Text 1 of the slate (top line). Shown as plain text on one line, as large as fits.");
    addMethod(cls, "slateSetText2", {overload(sig("slateSetText2", "text:QString"), &V::slateSetText2)},
              "Text 2 of the slate (bottom line). Shown as plain text on one line, as large as fits.");
    addMethod(cls, "slateSetTake", {overload(sig("slateSetTake", "takeName:QString"), &V::slateSetTake)},
              "The take name the slate shows (plain text, fitted).");
    addMethod(cls, "slateSetFont", {overload(sig("slateSetFont", "family:QString,style:QString"), &V::slateSetFont)},
              "Font family and style of every slate line and of its timecode readout.");
    addMethod(cls, "slateSetTakeEnabled", {overload(sig("slateSetTakeEnabled", "enabled:bool"), &V::slateSetTakeEnabled)},
              "Whether the slate shows the take name.");
    addMethod(cls, "slateSetTimecodeEnabled",
              {overload(sig("slateSetTimecodeEnabled", "enabled:bool"), &V::slateSetTimecodeEnabled)},
              "Whether the slate shows the timecode readout.");
    addMethod(cls, "slateSetRecording", {overload(sig("slateSetRecording", "recording:bool"), &V::slateSetRecording)},
              "Show the slate's recording state: a red dot beside the take name, the name in red.");
    addMethod(cls, "slateSetLight", {overload(sig("slateSetLight", "on:bool"), &V::slateSetLight)},
              "Show or hide the slate's tally frame (the stage light is on).");
    addMethod(cls, "slateState", {overload(sig("slateState", "", "QMap[QString, QVariant]"), &V::slateState)},
              "What the slate shows: exists, visible, fullScreen, screen, text1, text2, take (as drawn: empty "
              "while the take is not shown), takeName, recording, light, takeEnabled, timecodeEnabled, timecode "
              "(the readout's text), fontFamily, fontStyle. From another thread: as the last slate call left them.");
    addMethod(cls, "showProgress", {overload(sig("showProgress", "progressId:QString,title:QString", "bool"), &V::showProgress)},
              "Show a progress dialog (bar, text, Cancel) for work running on a thread of its own; raised when "
              "progressId is open already. Cancel emits progressCancelled(progressId). False where no window can be "
              "shown. Callable from any thread, never waits.");
    addMethod(cls, "setProgress", {overload(sig("setProgress", "progressId:QString,fraction:float,text:QString"), &V::setProgress)},
              "Move the bar of a showProgress dialog (fraction 0 to 1; below 0 a busy bar) and set the text under it. "
              "Callable from any thread, never waits.");
    addMethod(cls, "finishProgress", {overload(sig("finishProgress", "progressId:QString,text:QString"), &V::finishProgress)},
              "The work of a showProgress dialog is over: text says how it ended, the button becomes Close. "
              "Callable from any thread, never waits.");
    addMethod(cls, "showForm", {overload(sig("showForm", "formId:QString,description:QString", "bool"), &V::showForm)},
              "Show a form (a dialog of the main window) and return at once; formFinished(formId, accepted, values) "
              "hands the values back as a JSON object when the operator closes it. The description is JSON: "
              "{\"title\": str, \"text\": str, \"fields\": [field, ...]}; a field has \"name\" and \"type\" "
              "(\"text\", \"password\", \"int\", \"float\", \"bool\", \"choice\" or \"table\"), and may have \"label\", "
              "\"value\" (or \"default\"), \"choices\" (texts or [value, label] pairs), \"minimum\", "
              "\"maximum\", \"help\", \"required\" (text and password: OK waits for a value) and, for a "
              "read-only table, \"columns\" and \"rows\" (lists of texts). A form "
              "whose id is open already is raised, not opened twice. False, with the reason in the console, for "
              "a description that is not valid or where no window can be shown (a plain Python interpreter). "
              "Callable from any thread.");
    addMethod(cls, "getTimecodeHealth", {overload(sig("getTimecodeHealth", "source:QString", "QMap[QString, QVariant]"), &V::getTimecodeHealth)},
              "Health of decoded timecode 'A' or 'B': state, rate, dropFrame, levelDbfs, decodeFloorDbfs, gainDb, snrDb, refusedLastMinute, refusedTotal, offsetToOtherFrames, offsetToClockFrames (None while unknown), parityIgnored, timecode; empty for another name.");
    addMethod(cls, "getTimecodeState", {overload(sig("getTimecodeState", "source:QString", "QString"), &V::getTimecodeState)},
              "State of decoded timecode 'A' or 'B': 'off', 'no signal', 'not locked', 'locked' or 'lost'.");
}

} // namespace

// Called by releaseModule before finalisation, so the Python callables are released while the
// interpreter still exists.
void releaseSignalConnections()
{
    std::vector<ConnectionEntry> removed;
    {
        std::lock_guard lock(registry().mutex);
        // Swapping leaves the registry empty under the lock. The watched senders stay recorded, so
        // a later connect does not add a second destroyed connection for them.
        removed.swap(registry().entries);
    }
    dropEntries(removed);
}

void bindVeskPython(py::module_ &module)
{
    // A light value: connect, disconnect and emit all work through the shared descriptor and the
    // registry, not through state of the instance.
    py::class_<SignalInstance>(module, "SignalInstance", "A signal of a VeskPython object.")
        .def("connect", &connectSignal, py::arg("slot"),
             "Call slot(*arguments) on the main thread whenever the signal is emitted.")
        .def("disconnect", &disconnectSignal, py::arg("slot") = py::none(),
             "Disconnect slot (every Python slot when None); whether anything was disconnected.")
        .def("emit", [](const SignalInstance &instance, const py::args &args) {
            // The arguments arrive as a Python tuple, and the signal is emitted on the calling
            // thread.
            instance.signal->emit(&live(*instance.sender), args);
        }, "Emit the signal with these arguments.")
        .def_property_readonly("signature", [](const SignalInstance &instance) { return instance.signal->signature; })
        .def("__repr__", [](const SignalInstance &instance) {
            return "<VeskApp.SignalInstance " + instance.signal->signature + ">";
        });

    // dynamic_attr lets scripts set attributes of their own on the object, and the custom holder
    // decides deletion through QObjectDeleter.
    py::class_<VeskPython, VeskPythonHolder> cls(module, "VeskPython", py::dynamic_attr(),
                                                 "The application's API object; `VeskApp.cmd` is the running application's.");
    // VeskPython(parent=None) makes an object that Python deletes when the wrapper goes. With a
    // parent from a QtObject or another VeskPython, the Qt parent is the owner instead.
    cls.def(py::init([](py::object parent) {
                auto *object = new VeskPython();
                if (!parent.is_none()) {
                    if (py::isinstance<ObjectHandle>(parent)) {
                        // A handle whose object is gone yields null here, so the new object ends
                        // up with no parent.
                        object->setParent(parent.cast<ObjectHandle &>().object.data());
                    } else if (py::isinstance<VeskPython>(parent)) {
                        object->setParent(&live(parent.cast<VeskPython &>()));
                    } else {
                        // Deleted by hand before throwing, because no holder owns it yet.
                        delete object;
                        throw py::type_error("VeskApp.VeskPython(parent): parent must be a VeskApp.QtObject, "
                                             "a VeskApp.VeskPython or None");
                    }
                }
                // From here on the holder owns the pointer, and pybind11 keeps the holder with the
                // wrapper.
                return VeskPythonHolder(object);
            }),
            py::arg("parent") = py::none());

    addMethods(cls);

    // Through the object's locked accessors: the main window changes these from its thread.
    using StringMap = QMap<QString, QString>;
    addCheckedProperty<VeskPython, StringMap>(
        cls, "currentConfig", "QMap", [](const VeskPython &self) { return self.configValues(); },
        [](VeskPython &self, StringMap &&value) { self.setCurrentConfigValue(value); },
        "Publishing and data settings (dict of str to str); reads give a copy.");
    addCheckedProperty<VeskPython, QStringList>(
        cls, "currentSelectedTakes", "QList", [](const VeskPython &self) { return self.selectedTakes(); },
        [](VeskPython &self, QStringList &&value) { self.setCurrentTakes(std::move(value)); },
        "Names of the selected takes (list of str); reads give a copy.");
    addCheckedProperty<VeskPython, StringMap>(
        cls, "meta", "QMap", [](const VeskPython &self) { return self.getMetaValues(); },
        [](VeskPython &self, StringMap &&value) { self.setMetaValues(value); },
        "Working-file metadata (dict of str to str); reads give a copy.");

    // One read-only property per table row. Each read checks that the object is alive and returns
    // a new SignalInstance.
    for (const SignalDescriptor &signal : signalTable()) {
        // A pointer into the static table, valid for the life of the program, so the getter lambda
        // can keep it.
        const SignalDescriptor *descriptor = &signal;
        cls.def_property_readonly(
            signal.name.c_str(),
            [descriptor](VeskPython &self) { return SignalInstance{&live(self), descriptor}; },
            ("Signal " + signal.signature + (signal.description.empty() ? "" : "\n\n" + signal.description)).c_str());
    }
}

} // namespace vesk::binding
