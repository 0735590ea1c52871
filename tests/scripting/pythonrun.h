#pragma once

// Runs Python source in the embedded interpreter's __main__ and reads back what it left in
// `result`: for tests that ask Python a question and compare the answer as text.

#include "python_module.h"
#include "pythongil.h"
#include "pythonhooks.h"
#include "qtcasters.h"

#include <pybind11/pybind11.h>

#include <QString>

// `result` as text after running `code`, or "EXC <type>: <message>" when the code raised.
inline QString runPythonForResult(VeskPythonModule *host, const QString &code)
{
    host->RunCommand(QStringLiteral("result = '<unset>'\n"
                                    "try:\n"
                                    "    exec(%1, globals())\n"
                                    "except Exception as e:\n"
                                    "    result = 'EXC ' + type(e).__name__ + ': ' + str(e)\n")
                         .arg(PythonHooks::literal(code)));
    PythonGil gil;
    return pybind11::str(pybind11::module_::import("__main__").attr("result")).cast<QString>();
}
