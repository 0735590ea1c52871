// Starts Python in the given application directory, leaves a non-daemon Python thread running
// and destroys the host, as the program does on close. Exits 0 when the host let go.
//   pythonexit_helper <application directory>
#include "python_module.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    auto *host = new VeskPythonModule();
    host->setApplicationDirectory(QString::fromLocal8Bit(argv[1]));
    host->Init();
    if (host->error)
        return 3;
    host->RunCommand(QStringLiteral(
        "import threading, time\n"
        "threading.Thread(target=lambda: time.sleep(3600), name='stuck-plugin').start()\n"
        "threading.Thread(target=lambda: time.sleep(0.2), name='short-worker').start()\n"));
    delete host;
    return 0;
}
