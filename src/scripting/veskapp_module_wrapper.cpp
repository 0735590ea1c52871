#include "veskapp_module_wrapper.h"

#include "python_cmd.h"
#include "qtcasters.h"

namespace py = pybind11;

namespace vesk::binding {

void defineModule(py::module_ &module)
{
    module.doc() = "VeskCapture application interface";

    py::class_<VeskPython>(module, "VeskPython")
        .def(py::init([](py::object parent) {
                 (void)parent;
                 return new VeskPython();
             }),
             py::arg("parent") = py::none())
        .def("write", &VeskPython::write, "Print text to the script console.")
        .def("flush", &VeskPython::flush, "Does nothing; present for Python's stream protocol.");
}

PyObject *wrapApi(QObject *api)
{
    auto *object = qobject_cast<VeskPython *>(api);
    if (!object) {
        PyErr_SetString(PyExc_TypeError, "cmd must be a VeskPython object");
        return nullptr;
    }
    try {
        return py::cast(object, py::return_value_policy::reference).release().ptr();
    } catch (py::error_already_set &e) {
        e.restore();
    }
    return nullptr;
}

} // namespace vesk::binding
