// VeskApp.Device: the device record, with attributes that convert on every read and write.
#include "bindingsupport.h"
#include "device.h"
#include "veskapp_module_wrapper.h"

namespace py = pybind11;

namespace vesk::binding {

// Registers Device on the given module. Each attribute is passed with the C++ type name of its
// member, and its docstring names the Python type it takes.
void bindDevice(py::module_ &module)
{
    py::class_<Device> cls(module, "Device",
                           "One capture device as the package reports it to the application.");
    // A record made from Python starts with the C++ defaults: ids 0, not enabled, and both
    // remaining figures -1.
    cls.def(py::init<>());
    addCheckedAttribute(cls, "deviceId", "int", &Device::deviceId,
                        "The package's identity of the device (int).");
    addCheckedAttribute(cls, "pluginId", "int", &Device::pluginId,
                        "Id of the native device instance behind the record; -1 for none (int).");
    addCheckedAttribute(cls, "name", "QString", &Device::name, "Shown in the device list (str).");
    addCheckedAttribute(cls, "status", "QString", &Device::status,
                        "State word: RECORDING, ERROR, OFFLINE, ONLINE, PLAYING (str).");
    addCheckedAttribute(cls, "info", "QString", &Device::info, "Free state text (str).");
    addCheckedAttribute(cls, "enabled", "bool", &Device::enabled,
                        "Whether the device takes part in recording (bool).");
    addCheckedAttribute(cls, "takes", "QStringList", &Device::takes,
                        "Take names the package keeps with the device (list of str).");
    addCheckedAttribute(cls, "remainingSeconds", "int", &Device::remainingSeconds,
                        "Seconds of recording time the device says it has left; -1 when it "
                        "cannot say (int).");
    addCheckedAttribute(cls, "remainingBytes", "int", &Device::remainingBytes,
                        "Free bytes the device says its media has left; -1 when it cannot say (int).");
    // Equality uses the defaulted operator==, so every member must match, the takes list included.
    cls.def("__eq__", [](const Device &a, const Device &b) { return a == b; });
    cls.def("__copy__", [](const Device &d) { return Device(d); });
    // Both copy hooks return a new record copied from the old one. The memo argument of deepcopy
    // is not used because every member is held by value.
    cls.def("__deepcopy__", [](const Device &d, py::handle) { return Device(d); });
    // Text members and takes go through Python's repr, so strings show quoted and escaped as
    // Python prints them; enabled reads True or False.
    cls.def("__repr__", [](const Device &d) {
        return QStringLiteral("Device(deviceId=%1, pluginId=%2, name=%3, status=%4, info=%5, "
                              "enabled=%6, takes=%7, remainingSeconds=%8, remainingBytes=%9)")
            .arg(QString::number(d.deviceId), QString::number(d.pluginId),
                 py::repr(py::cast(d.name)).cast<QString>(), py::repr(py::cast(d.status)).cast<QString>(),
                 py::repr(py::cast(d.info)).cast<QString>(),
                 d.enabled ? QStringLiteral("True") : QStringLiteral("False"),
                 py::repr(py::cast(d.takes)).cast<QString>(), QString::number(d.remainingSeconds),
                 QString::number(d.remainingBytes));
    });
}

} // namespace vesk::binding
