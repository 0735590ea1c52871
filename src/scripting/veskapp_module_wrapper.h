#pragma once

#include <Python.h>

#include <pybind11/pybind11.h>

class QObject;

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

// Drops the handle's reference. Call with the GIL held, before finalising.
void releaseModule();

// A new reference to a Python object of type VeskApp.VeskPython that refers to `api` without
// owning it, or null with a Python error set when `api` is not a VeskPython.
PyObject *wrapApi(QObject *api);

} // namespace vesk::binding
