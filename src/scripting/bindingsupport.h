#pragma once

// Helpers shared by the binding's source files.

#include "qtcasters.h"

#include <pybind11/pybind11.h>

#include <QString>

namespace vesk::binding {

// A read-write attribute read through `get(self)` and written through `set(self, value)`:
// reads return a copy, and writes of a value of the wrong type raise TypeError naming the
// attribute and the type expected. Deleting it raises too.
template <typename Class, typename Value, typename PyClass, typename Get, typename Set>
void addCheckedProperty(PyClass &cls, const char *name, const char *typeName, Get get, Set set, const char *doc)
{
    namespace py = pybind11;
    const std::string message = std::string("wrong type attributed to '") + name + "', '" + typeName
        + "' or convertible type expected";
    py::cpp_function getter([get](const Class &self) -> Value { return get(self); }, py::is_method(cls));
    py::cpp_function setter(
        [set, message](Class &self, py::handle value) {
            py::detail::make_caster<Value> conv;
            if (!conv.load(value, true))
                throw py::type_error(message);
            set(self, py::detail::cast_op<Value &&>(std::move(conv)));
        },
        py::is_method(cls));
    const std::string deleteMessage = std::string("'") + name + "' may not be deleted";
    py::cpp_function deleter([deleteMessage](py::handle) { throw py::type_error(deleteMessage); },
                             py::is_method(cls));
    py::object property = py::module_::import("builtins").attr("property");
    py::setattr(cls, name, property(getter, setter, deleter, doc));
}

// The same for a plain data member.
template <typename Class, typename Value, typename PyClass>
void addCheckedAttribute(PyClass &cls, const char *name, const char *typeName, Value Class::*member,
                         const char *doc)
{
    addCheckedProperty<Class, Value>(
        cls, name, typeName, [member](const Class &self) { return self.*member; },
        [member](Class &self, Value &&value) { self.*member = std::move(value); }, doc);
}

} // namespace vesk::binding
