#include "python_cmd.h"

VeskPython::VeskPython(QObject *parent)
    : QObject(parent)
{
}

void VeskPython::write(const QString &text)
{
    Q_EMIT doWrite(text);
}

void VeskPython::flush()
{
}
