#pragma once

#include <Python.h>

#include <pybind11/pybind11.h>

#include <QPointer>

class QObject;
class QWidget;

// The VeskApp module.
//
// The same binding code is built into the program and into the VeskApp.so extension module.
// Inside the program the Python host creates the module and keeps it in the exported handle
// `vesk_VeskApp_module`; the extension module's initialisation returns that module when the
// handle is set, so `import VeskApp` inside the program yields the host's module with `cmd`.
// Outside the program (plain python3) the extension module builds a module of its own.
extern "C" {
// Defined by the program (and by test programs that embed Python); a weak reference in the
// extension module, null in a plain interpreter.
extern PyObject *vesk_VeskApp_module;
}

namespace vesk::binding {

// Adds every class and converter of the module to `module`. Throws pybind11 errors.
void defineModule(pybind11::module_ &module);

// Creates the host's module and stores it in the handle. Call with the GIL held, once.
// Returns false (Python error printed) when the module cannot be built.
bool createModule();

// Drops the handle's reference and every Python callable connected to a signal. Call with the
// GIL held, before finalising.
void releaseModule();

// A new reference to a Python object of type VeskApp.VeskPython that refers to `api` without
// owning it, or null with a Python error set when `api` is not a VeskPython.
PyObject *wrapApi(QObject *api);

// Parts of the module, one per source file.
void bindHandles(pybind11::module_ &module);
void bindDevice(pybind11::module_ &module);
void bindVeskPython(pybind11::module_ &module);

// Disconnects every Python callable from every signal (the interpreter is about to go).
void releaseSignalConnections();

// A Qt object handed to Python: a guarded pointer, so that Python can ask whether the object
// still exists instead of touching freed memory. Python name QtObject; QtWidget for widgets.
struct ObjectHandle
{
    QPointer<QObject> object;
};

struct WidgetHandle : ObjectHandle
{
    QWidget *widget() const;
};

// The Python object for a Qt object: a QtWidget for widgets, a QtObject otherwise, None for
// null.
pybind11::object handleFor(QObject *object);

} // namespace vesk::binding
