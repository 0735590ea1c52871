// Initialisation of the stand-alone VeskApp.so extension module.
#include "veskapp_module_wrapper.h"

// Weak: resolved to the program's handle when loaded into the program, null in a plain
// interpreter.
extern "C" {
extern PyObject *vesk_VeskApp_module __attribute__((weak));
}

extern "C" PYBIND11_EXPORT PyObject *PyInit_VeskApp()
{
    if (&vesk_VeskApp_module != nullptr && vesk_VeskApp_module) {
        Py_INCREF(vesk_VeskApp_module);
        return vesk_VeskApp_module;
    }

    PYBIND11_CHECK_PYTHON_VERSION
    PYBIND11_ENSURE_INTERNALS_READY
    static pybind11::module_::module_def definition;
    auto module = pybind11::module_::create_extension_module("VeskApp", nullptr, &definition);
    try {
        vesk::binding::defineModule(module);
        return module.release().ptr();
    } catch (pybind11::error_already_set &e) {
        e.restore();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return nullptr;
}
