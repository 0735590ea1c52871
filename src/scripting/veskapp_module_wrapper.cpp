/*
 * Python bindings for Qt object handles and the int list, plus assembly of the whole module. A
 * handle holds a guarded pointer. liveObject and liveWidget turn a destroyed target into
 * ValueError, and handle methods run their work through callOnMainThread. handleFor picks QtWidget
 * or QtObject from the object's type. defineModule adds the handle, list, device and API bindings
 * with pybind11's automatic signatures off. wrapApi wraps an existing API object for Python
 * without taking ownership.
 */
#include "veskapp_module_wrapper.h"

#include "mainthreadcall.h"
#include "python_cmd.h"
#include "qtcasters.h"

#include <QWidget>

namespace py = pybind11;

namespace vesk::binding {

namespace {

// Every handle accessor reports a dead target through this, and pybind11 turns py::value_error
// into Python ValueError.
[[noreturn]] void throwDeleted()
{
    throw py::value_error("the Qt object behind this handle has been deleted");
}

// QPointer becomes null once its QObject is destroyed, so the check raises ValueError instead of
// calling into freed memory.
QObject *liveObject(const ObjectHandle &handle)
{
    if (!handle.object)
        throwDeleted();
    return handle.object.data();
}

// widget() uses qobject_cast, so this is null both for a destroyed object and for one that is not
// a QWidget; both raise ValueError.
QWidget *liveWidget(const WidgetHandle &handle)
{
    QWidget *widget = handle.widget();
    if (!widget)
        throwDeleted();
    return widget;
}

void bindIntList(py::module_ &module)
{
    // Python-style indexing: negative indexes count from the end. With 3 values, -1 becomes 2,
    // while -4 becomes -1 and then fails the range check with IndexError.
    auto checkIndex = [](const QIntList &list, py::ssize_t index) {
        if (index < 0)
            index += list.values.size();
        if (index < 0 || index >= list.values.size())
            throw py::index_error("QIntList index out of range");
        return index;
    };
    // Pop and remove calls on an empty list raise IndexError here, before any QList removal runs
    // on no elements.
    auto checkNotEmpty = [](const QIntList &list) {
        if (list.values.isEmpty())
            throw py::index_error("QIntList is empty");
    };

    py::class_<QIntList>(module, "QIntList", "A list of int.")
        .def(py::init<>())
        .def(py::init([](const QList<int> &values) { return QIntList{values}; }), py::arg("values"))
        .def("push_back", [](QIntList &l, int v) { l.values.push_back(v); })
        .def("append", [](QIntList &l, int v) { l.values.append(v); })
        .def("clear", [](QIntList &l) { l.values.clear(); })
        .def("pop_back", [checkNotEmpty](QIntList &l) { checkNotEmpty(l); l.values.pop_back(); })
        .def("removeLast", [checkNotEmpty](QIntList &l) { checkNotEmpty(l); l.values.removeLast(); })
        .def("push_front", [](QIntList &l, int v) { l.values.push_front(v); })
        .def("prepend", [](QIntList &l, int v) { l.values.prepend(v); })
        .def("pop_front", [checkNotEmpty](QIntList &l) { checkNotEmpty(l); l.values.pop_front(); })
        .def("removeFirst", [checkNotEmpty](QIntList &l) { checkNotEmpty(l); l.values.removeFirst(); })
        .def("reserve", [](QIntList &l, int size) { l.values.reserve(size); })
        .def("capacity", [](const QIntList &l) { return l.values.capacity(); })
        .def("data", [](const QIntList &l) { return l.values; }, "A copy of the values as a list.")
        .def("constData", [](const QIntList &l) { return l.values; }, "A copy of the values as a list.")
        .def("__len__", [](const QIntList &l) { return l.values.size(); })
        .def("__getitem__", [checkIndex](const QIntList &l, py::ssize_t i) { return l.values.at(checkIndex(l, i)); })
        .def("__setitem__", [checkIndex](QIntList &l, py::ssize_t i, int v) { l.values[checkIndex(l, i)] = v; })
        .def("__iter__", [](const QIntList &l) { return py::iter(py::cast(l.values)); })
        .def("__repr__", [](const QIntList &l) {
            // The repr embeds the Python repr of the converted values, for example QIntList([1,
            // 2]) when they convert to a list.
            return QStringLiteral("QIntList(%1)").arg(py::repr(py::cast(l.values)).cast<QString>());
        });
}

} // namespace

QWidget *WidgetHandle::widget() const
{
    return qobject_cast<QWidget *>(object.data());
}

// isWidgetType picks the Python class when the handle is made. A QtWidget carries the same guarded
// pointer through its ObjectHandle base.
py::object handleFor(QObject *object)
{
    if (!object)
        return py::none();
    if (object->isWidgetType())
        return py::cast(WidgetHandle{{object}});
    return py::cast(ObjectHandle{object});
}

void bindHandles(py::module_ &module)
{
    // Widgets and object names belong to the main thread: from another thread every call goes
    // there (callOnMainThread).
    const auto onObject = [](const char *operation, auto work) {
        // Builds a bound method. The handle is captured by value, so its guarded pointer is
        // checked again on the main thread just before the work runs.
        return [operation, work](const ObjectHandle &h) {
            return callOnMainThread(operation, [h, work] { return work(liveObject(h)); });
        };
    };
    const auto onWidget = [](const char *operation, auto work) {
        return [operation, work](const WidgetHandle &h) {
            return callOnMainThread(operation, [h, work] { return work(liveWidget(h)); });
        };
    };

    // Equality and hash go by the current pointer, so two handles of one object are equal. Once
    // the object is gone, its handles hash as null and compare equal to every other dead handle.
    py::class_<ObjectHandle>(module, "QtObject",
                             "A Qt object of the application. Its methods raise ValueError once "
                             "the object is gone; isValid() tells beforehand. Called from another "
                             "thread they run on the main thread.")
        .def("isValid", [](const ObjectHandle &h) { return !h.object.isNull(); })
        .def("objectName", onObject("VeskApp.QtObject.objectName", [](QObject *o) { return o->objectName(); }))
        .def("className", onObject("VeskApp.QtObject.className",
                                   [](QObject *o) { return QString::fromLatin1(o->metaObject()->className()); }))
        .def("__eq__", [](const ObjectHandle &a, const ObjectHandle &b) { return a.object == b.object; })
        .def("__hash__", [](const ObjectHandle &h) { return reinterpret_cast<std::uintptr_t>(h.object.data()); })
        .def("__repr__", [](const ObjectHandle &h) {
            // A deleted object gives a fixed text instead of ValueError, so repr still works on
            // dead handles.
            if (!h.object)
                return QStringLiteral("<VeskApp.QtObject (deleted)>");
            return QStringLiteral("<VeskApp.QtObject %1 '%2'>")
                .arg(QString::fromLatin1(h.object->metaObject()->className()), h.object->objectName());
        });

    // QtWidget derives from QtObject in Python too, so isValid, objectName and comparison work on
    // widgets. The widget methods go through liveWidget and raise ValueError for a destroyed
    // widget.
    py::class_<WidgetHandle, ObjectHandle>(module, "QtWidget",
                                           "A widget of the application. Called from another thread, "
                                           "its methods run on the main thread (the caller waits at most "
                                           "5 s, then TimeoutError).")
        .def("show", onWidget("VeskApp.QtWidget.show", [](QWidget *w) { w->show(); }))
        .def("hide", onWidget("VeskApp.QtWidget.hide", [](QWidget *w) { w->hide(); }))
        .def("close", onWidget("VeskApp.QtWidget.close", [](QWidget *w) { return w->close(); }))
        .def("raise_", onWidget("VeskApp.QtWidget.raise_", [](QWidget *w) { w->raise(); }))
        .def("resize",
             [](const WidgetHandle &h, int w, int height) {
                 // resize, move and setWindowTitle need more than the handle, so they call
                 // callOnMainThread themselves instead of using onWidget, which passes only the
                 // widget.
                 callOnMainThread("VeskApp.QtWidget.resize", [h, w, height] { liveWidget(h)->resize(w, height); });
             },
             py::arg("width"), py::arg("height"))
        .def("move",
             [](const WidgetHandle &h, int x, int y) {
                 callOnMainThread("VeskApp.QtWidget.move", [h, x, y] { liveWidget(h)->move(x, y); });
             },
             py::arg("x"), py::arg("y"))
        .def("setWindowTitle",
             [](const WidgetHandle &h, const QString &t) {
                 callOnMainThread("VeskApp.QtWidget.setWindowTitle", [h, t] { liveWidget(h)->setWindowTitle(t); });
             },
             py::arg("title"))
        .def("showFullScreen", onWidget("VeskApp.QtWidget.showFullScreen", [](QWidget *w) { w->showFullScreen(); }))
        .def("isVisible", onWidget("VeskApp.QtWidget.isVisible", [](QWidget *w) { return w->isVisible(); }))
        .def("width", onWidget("VeskApp.QtWidget.width", [](QWidget *w) { return w->width(); }))
        .def("height", onWidget("VeskApp.QtWidget.height", [](QWidget *w) { return w->height(); }));
}

void defineModule(py::module_ &module)
{
    module.doc() = "VeskCapture's application interface. `cmd` is the running application's "
                   "VeskPython object.";
    // Docstrings carry the methods' own signature texts.
    py::options options;
    // py::options puts the previous settings back when it goes out of scope, so automatic
    // signatures stay off only for the bindings added in this function.
    options.disable_function_signatures();
    bindHandles(module);
    bindIntList(module);
    bindDevice(module);
    bindVeskPython(module);
}

PyObject *wrapApi(QObject *api)
{
    // qobject_cast rejects any QObject that is not a VeskPython, so the caller gets TypeError
    // instead of a wrapper of the wrong type.
    auto *object = qobject_cast<VeskPython *>(api);
    if (!object) {
        PyErr_SetString(PyExc_TypeError, "cmd must be a VeskPython object");
        return nullptr;
    }
    try {
        // With the reference policy Python never deletes the object. The C++ side keeps ownership
        // and has to keep the object alive while Python holds the wrapper.
        return py::cast(object, py::return_value_policy::reference).release().ptr();
    } catch (py::error_already_set &e) {
        e.restore();
    }
    return nullptr;
}

} // namespace vesk::binding
