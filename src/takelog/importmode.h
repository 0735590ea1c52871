#pragma once

#include <QString>

// How one section of a working file (devices, shots, takes) is brought into the current state.
// The numeric values are stable: they are what the load dialog's choices map to.
enum class ImportMode : int {
    Skip = 0,     // the section is not read
    Replace = 1,  // the current section is cleared, then every entry of the file is added
    Append = 2,   // every entry of the file is added after the current ones
    Merge = 3     // only entries that are not present yet are added
};

// The text form handed to the Python package ("replace", "append", "merge"); empty for Skip.
// Part of the package's interface: never translated.
inline QString importModeText(ImportMode mode)
{
    switch (mode) {
    case ImportMode::Replace:
        return QStringLiteral("replace");
    case ImportMode::Append:
        return QStringLiteral("append");
    case ImportMode::Merge:
        return QStringLiteral("merge");
    case ImportMode::Skip:
        break;
    }
    return QString();
}
