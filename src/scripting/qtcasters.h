#pragma once

// Conversions between Qt value types and Python objects for pybind11.

#include <Python.h>

#include <pybind11/pybind11.h>

#include <QString>

namespace pybind11::detail {

// QString <-> str. Goes through UTF-16 with surrogates passed through, so every str a
// QString can hold comes back exactly as it went in.
template <>
struct type_caster<QString>
{
    PYBIND11_TYPE_CASTER(QString, const_name("str"));

    bool load(handle source, bool)
    {
        if (!source || !PyUnicode_Check(source.ptr()))
            return false;
        PyObject *bytes = PyUnicode_AsEncodedString(source.ptr(), "utf-16-le", "surrogatepass");
        if (!bytes) {
            PyErr_Clear();
            return false;
        }
        value = QString::fromUtf16(reinterpret_cast<const char16_t *>(PyBytes_AS_STRING(bytes)),
                                   PyBytes_GET_SIZE(bytes) / 2);
        Py_DECREF(bytes);
        return true;
    }

    static handle cast(const QString &text, return_value_policy, handle)
    {
        int byteOrder = -1; // little endian, no byte-order mark
        return PyUnicode_DecodeUTF16(reinterpret_cast<const char *>(text.utf16()),
                                     text.size() * 2, "surrogatepass", &byteOrder);
    }
};

} // namespace pybind11::detail
