// The host's side of the VeskApp module: the process-wide handle and its creation. The program
// exports the handle so that the VeskApp.so extension module, loaded into the program by
// `import VeskApp`, finds the host's module instead of building a second one. Not part of the
// extension module.
#include "veskapp_module_wrapper.h"

namespace py = pybind11;

extern "C" {
__attribute__((visibility("default"))) PyObject *vesk_VeskApp_module = nullptr;
}

namespace vesk::binding {

bool createModule()
{
    if (vesk_VeskApp_module)
        return true;
    static py::module_::module_def definition;
    try {
        auto module = py::module_::create_extension_module("VeskApp", nullptr, &definition);
        defineModule(module);
        vesk_VeskApp_module = module.release().ptr();
        return true;
    } catch (py::error_already_set &e) {
        e.restore();
        PyErr_Print();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_ImportError, e.what());
        PyErr_Print();
    }
    return false;
}

void releaseModule()
{
    releaseSignalConnections();
    Py_CLEAR(vesk_VeskApp_module);
}

} // namespace vesk::binding
