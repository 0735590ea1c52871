// Pictures of the dialogs of Publish > Collect Files and Publish > Shotgrid, made by the package's
// own code through the program's API: a take log, a HyperDeck's clips behind an FTP service on
// 127.0.0.1, audio takes and a capture database; a loopback ShotGrid. Not a test: run by hand
// under a display (xvfb-run) with the output folder as argument.
//
//   publishing_screenshots docs/images
#include "formdialog.h"
#include "progressdialog.h"
#include "python_cmd.h"
#include "python_module.h"
#include "pythonrun.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace {

// Polls the event loop in 20 ms slices until a child of window with this type and object name is
// visible, or until timeoutMs has passed. Dialogs opened by Python code appear only once events
// run, which is why the loop processes events before each search. If several match, the last one
// in findChildren order wins. Returns nullptr on timeout.
template<typename Dialog>
Dialog *waitFor(QWidget *window, const QString &name, int timeoutMs = 20000)
{
    Dialog *found = nullptr;
    QElapsedTimer timer;
    timer.start();
    while (!found && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const auto all = window->findChildren<Dialog *>(name);
        for (Dialog *dialog : all)
            if (dialog->isVisible())
                found = dialog;
    }
    return found;
}

// Waits 300 ms first so pending layout and painting reach the widget before grab() renders it.
// Prints whether the file was written and returns the same flag; the callers here do not check it.
bool save(QWidget *dialog, const QString &path)
{
    QTest::qWait(300);
    const bool ok = dialog->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // The output folder is the first argument made absolute, or the current directory when none is
    // given.
    const QString out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".")).absolutePath();

    QWidget window;
    window.resize(1200, 800);
    // Nine columns, one for each of the nine cells in every row below; api.takeModel points at
    // this model, which is how the publishing code sees the take log.
    QStandardItemModel takes(0, 9);
    const QList<QStringList> rows = {
        {"SH010_T1", "wide, walk in", "good energy", "10:00:00:00", "10:00:12:10", "00:00:12:10", "", "Circle", ""},
        {"SH010_T2", "wide, walk in", "", "10:01:00:00", "10:01:09:02", "00:00:09:02", "", "--", ""},
        {"SH020_T1", "close, turn", "fell at the end", "10:05:00:00", "10:05:20:00", "00:00:20:00", "", "Circle", ""},
    };
    // Each row's cells become one row of items; appendRow hands ownership of the items to the
    // model.
    for (const QStringList &row : rows) {
        QList<QStandardItem *> items;
        for (const QString &cell : row)
            items.append(new QStandardItem(cell));
        takes.appendRow(items);
    }

    // The host loads the interpreter from the build's application directory. If it reports an
    // error, the text is printed and the program exits with 1 before anything is bound.
    VeskPythonModule host;
    host.setApplicationDirectory(QStringLiteral(VESK_APP_DIR));
    host.Init();
    if (host.error) {
        std::fprintf(stderr, "%s\n", qPrintable(host.errorText));
        return 1;
    }
    // Making window the main window is what parents the publishing dialogs under it, and waitFor
    // searches only below window.
    VeskPython api;
    api.setMainWindowValue(&window);
    api.takeModel = &takes;
    host.bindCmd(&api);

    // Media and peers, made by the tests' own helpers.
    const QString setUp = QStringLiteral(
        "import os, sys, tempfile, time, json\n"
        "sys.path.insert(0, %1)\n"
        "from mediapeers import FtpPeer\n"
        "from trackingpeers import ShotGridPeer\n"
        "from VeskApp import cmd\n"
        "root = tempfile.mkdtemp(prefix='vesk-shots-')\n"
        "def media(path, size):\n"
        "    os.makedirs(os.path.dirname(path), exist_ok=True)\n"
        "    with open(path, 'wb') as f: f.write(os.urandom(size))\n"
        "for take, size in (('SH010_T1', 3_100_000), ('SH010_T2', 2_200_000), ('SH020_T1', 5_400_000)):\n"
        "    media(os.path.join(root, 'shoot', take + '.wav'), size // 4)\n"
        "    media(os.path.join(root, 'deck', 'ssd1', take + '_0001.mov'), size * 8)\n"
        "    media(os.path.join(root, 'db', 'Session 1', take + '.c3d'), size)\n"
        "deck = FtpPeer(os.path.join(root, 'deck'))\n"
        "from vesk import harvest, verifiedcopy, progress\n"
        "harvest.devices_snapshot = lambda: [\n"
        "    ('hyperdeck', 'Deck A', {'host': '127.0.0.1', 'ftp_port': deck.port}, {}),\n"
        "    ('capture-xml', 'Mocap', {'database_path': os.path.join(root, 'db')}, {})]\n"
        "cmd.setDataDirectory(os.path.join(root, 'shoot'))\n"
        "verifiedcopy.CHUNK_BYTES = 256 * 1024\n"
        "progress.UPDATE_INTERVAL_S = 0\n"
        "slow = verifiedcopy.Hasher.update\n"
        "def slowly(self, data):\n"
        "    time.sleep(0.01)\n"
        "    slow(self, data)\n"
        "verifiedcopy.Hasher.update = slowly\n"
        "result = 'ok'\n").arg(PythonHooks::literal(QStringLiteral(VESK_SOURCE_DIR "/tests/python/publish")));
    api.setDataDirectoryValue(QDir::tempPath());
    // The script ends with result = 'ok'. Any other answer is the "EXC <type>: <message>" text
    // from a raised exception, so it is printed and the program exits with 1.
    QString answer = runPythonForResult(&host, setUp);
    if (answer != QLatin1String("ok")) {
        std::fprintf(stderr, "%s\n", qPrintable(answer));
        return 1;
    }
    api.setDataDirectoryValue(runPythonForResult(&host, QStringLiteral("result = os.path.join(root, 'shoot')")));

    // Collect Files: the list, the copy under way, the end.
    runPythonForResult(&host, QStringLiteral("from vesk import harvest\nharvest.collect_files()\nresult = 'ok'"));
    // Exit codes 2 to 7 each name the dialog that did not become visible within waitFor's 20 s.
    auto *form = waitFor<FormDialog>(&window, QStringLiteral("form:vesk.collect-files"));
    if (!form)
        return 2;
    // Sized before the grab so the picture has a fixed size instead of the form's own.
    form->resize(760, 560);
    save(form, out + QStringLiteral("/collect-files.png"));
    // Accepting the form starts the copy, and the copy's progress dialog is what is awaited next.
    form->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    auto *progress = waitFor<ProgressDialog>(&window, QStringLiteral("progress:vesk.collect-files"));
    if (!progress)
        return 3;
    // Grabs mid-copy. The setup script sleeps 10 ms in each 256 KiB hash update. The deck clips
    // alone are 24.8, 17.6 and 43.2 MB, which is 95 + 68 + 165 = 328 chunks, so at least 3.3 s of
    // sleeping, and 2.5 s falls inside the copy.
    QTest::qWait(2500);
    save(progress, out + QStringLiteral("/collect-files-progress.png"));
    QElapsedTimer timer;
    timer.start();
    // Waits up to 60 s for the copy to finish. The done picture is taken even if the time runs
    // out.
    while (!progress->isFinished() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    save(progress, out + QStringLiteral("/collect-files-done.png"));
    progress->close();

    // ShotGrid: the project and takes form, then the summary.
    runPythonForResult(&host, QStringLiteral(
        "verifiedcopy.Hasher.update = slow\n"
        "grid = ShotGridPeer(projects=['Feature - Motion', 'Commercial B'])\n"
        "result = grid.url"));
    // Points ShotGrid publishing at the peer's URL. The script name and key are fixed strings
    // handed to the peer.
    api.setCurrentConfigValue({{QStringLiteral("ShotgunUrl"), runPythonForResult(&host, QStringLiteral("result = grid.url"))},
                               {QStringLiteral("ShotgunScript"), QStringLiteral("vesk_publish")},
                               {QStringLiteral("ShotgunKey"), QStringLiteral("sg-key-0123456789")}});
    runPythonForResult(&host, QStringLiteral("from vesk import shotgrid_publish\nshotgrid_publish.gui()\nresult = 'ok'"));
    form = waitFor<FormDialog>(&window, QStringLiteral("form:vesk.shotgrid"));
    if (!form)
        return 4;
    save(form, out + QStringLiteral("/shotgrid-publish.png"));
    form->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    progress = waitFor<ProgressDialog>(&window, QStringLiteral("progress:vesk.shotgrid"));
    if (!progress)
        return 5;
    // The same timer is restarted, giving ShotGrid publishing 30 s to finish.
    timer.restart();
    while (!progress->isFinished() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    save(progress, out + QStringLiteral("/shotgrid-publish-done.png"));
    progress->close();

    // ftrack: the same form and end, through its own API.
    runPythonForResult(&host, QStringLiteral("from trackingpeers import FtrackPeer\n"
                                             "track = FtrackPeer(projects=['Feature - Motion'])\nresult = 'ok'"));
    // Points ftrack publishing at its own peer, in the same way as the ShotGrid settings above.
    api.setCurrentConfigValue({{QStringLiteral("FTrackUrl"), runPythonForResult(&host, QStringLiteral("result = track.url"))},
                               {QStringLiteral("FTrackUser"), QStringLiteral("stage")},
                               {QStringLiteral("FTrackKey"), QStringLiteral("ft-key-9876543210")}});
    runPythonForResult(&host, QStringLiteral("from vesk import ftrack_publish\nftrack_publish.gui()\nresult = 'ok'"));
    form = waitFor<FormDialog>(&window, QStringLiteral("form:vesk.ftrack"));
    if (!form)
        return 6;
    // Picks the second entry of the combo box named takes before the grab, so the picture shows a
    // chosen take rather than the default.
    form->findChild<QComboBox *>(QStringLiteral("takes"))->setCurrentIndex(1);
    save(form, out + QStringLiteral("/ftrack-publish.png"));
    form->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    progress = waitFor<ProgressDialog>(&window, QStringLiteral("progress:vesk.ftrack"));
    if (!progress)
        return 7;
    timer.restart();
    while (!progress->isFinished() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    save(progress, out + QStringLiteral("/ftrack-publish-done.png"));
    // Stops the three peers and deletes the temporary tree. rmtree is called with ignore_errors
    // set, so a failed removal does not raise.
    runPythonForResult(&host, QStringLiteral("track.close()\ndeck.close()\ngrid.close()\nimport shutil\nshutil.rmtree(root, True)\nresult = 'ok'"));
    return 0;
}
