// Saves a large take log over and over through the working file's own save path, so that the
// crash test can kill it at any moment. Every iteration k brings the state to "k" in one step
// (the id field, the notes of the last original take and, every fifth time, one more take), then
// saves it:
//
//   workingfile_crash_driver <file> <sync|auto> <takes>
//
// "sync" saves with saveJSON() on this thread; "auto" goes through the automatic save (the
// take added, the notes gathered as typing) on the worker thread, then flush(). Prints
// "begin k" before a change and "done k" once it is on disk, each line flushed at once.
#include "shotlist.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"
#include "workingfile.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>

namespace {

void say(const char *what, int k)
{
    std::printf("%s %d\n", what, k);
    std::fflush(stdout);
}

Take numbered(const QString &name, int number)
{
    return Take(QStringLiteral("shot"), name, QStringLiteral("notes"), QStringLiteral("a take of the crash test"),
                TCValue(10, number / 3600 % 24, number / 60 % 60, number % 25, 25.0f, false), TCValue(), number, 1,
                {QStringLiteral("Alice"), QStringLiteral("Bob")}, {}, {{QStringLiteral("scene"), QStringLiteral("3")}});
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <file> <sync|auto> <takes>\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const bool automatic = qstrcmp(argv[2], "auto") == 0;
    const int count = QByteArray(argv[3]).toInt();

    TakeTable table;
    ShotList shots;
    shots.setFields(QStringLiteral("Location"));
    WorkingFile file(nullptr, &table, &shots, nullptr);
    TakeTreeModel *model = table.takeModel();
    for (int i = 0; i < count; ++i)
        model->addTake(numbered(QStringLiteral("shot_%1").arg(i + 1, 5, 10, QLatin1Char('0')), i + 1));
    shots.addShot({QStringLiteral("shot"), QStringLiteral("the only shot")});
    const QModelIndex notes = model->index(count - 1, Take::ColumnNotes);

    file.setSaveFile(path);
    table.form()->lineEditId->setText(QStringLiteral("0"));
    model->setData(notes, QStringLiteral("edit 0"));
    if (!file.saveJSON(path))
        return 1;
    say("done", 0);

    for (int k = 1;; ++k) {
        say("begin", k);
        table.form()->lineEditId->setText(QString::number(k));
        model->setData(notes, QStringLiteral("edit %1").arg(k));
        if (k % 5 == 0)
            model->addTake(numbered(QStringLiteral("extra_%1").arg(k), count + k));
        if (automatic) {
            file.saveTemp();
            file.flush();
        } else if (!file.saveJSON(path)) {
            return 1;
        }
        if (!file.isSaved())
            return 1;
        say("done", k);
    }
}
