#pragma once

// Python.h must come before any standard header.
#include <Python.h>

// Holds the Python global interpreter lock for the lifetime of the object.
//
// Every entry from native code into Python takes the lock through this guard, on any thread;
// nothing keeps the lock between two entries, so threads started by Python code run freely
// while the Qt event loop waits. Nesting is allowed (the state API counts).
class PythonGil
{
public:
    PythonGil() : m_state(PyGILState_Ensure()) {}
    ~PythonGil() { PyGILState_Release(m_state); }

    PythonGil(const PythonGil &) = delete;
    PythonGil &operator=(const PythonGil &) = delete;

private:
    PyGILState_STATE m_state;
};
