// The whole window with the remote control on, for the stage page's browser test: prints
// {"port": ..., "token": ...} on its first line, then takes one command per line on standard
// input and answers each with one JSON line:
//   record | stop                 the window's record button
//   notes <row> <json string>     sets a take's notes as the take list's cell edit does
//   notes-repeat <row> <n> <c>    the same with n times the character c
//   take <row>                    the take as the window holds it
//   grab-settings <png>           a picture of the settings dialog's Remote Control panel
//   quit
#include "../mainwindow/windowharness.h"

#include "optionsdialog.h"
#include "remotecontrol.h"
#include "remoteserver.h"
#include "secretstore.h"
#include "taketable.h"
#include "taketableform.h"
#include "taketreemodel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <iostream>
#include <string>

namespace {
void answer(const QJsonObject &object)
{
    std::cout << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const auto prepare = [](QSettings &settings) {
        settings.setValue(SettingsKeys::TimecodeAEnable.name, true);
        settings.setValue(SettingsKeys::TimecodeAudioSource.name, QStringLiteral("PC Clock"));
        settings.setValue(SettingsKeys::RemoteEnabled.name, true);
        settings.setValue(SettingsKeys::RemotePort.name, 0);
    };
    WindowHarness harness(dir.filePath(QStringLiteral("settings.ini")), prepare);
    MainWindow *window = harness.window();
    window->resize(1200, 700);
    window->show();
    QElapsedTimer clock;
    clock.start();
    while (!window->remoteControl()->server() && clock.elapsed() < 5000)
        QTest::qWait(20);
    if (!window->remoteControl()->server()) {
        answer({{QStringLiteral("error"), QStringLiteral("the remote server did not start")}});
        return 1;
    }
    TakeTable *table = window->takeTable();
    table->setQuestion([](QMessageBox::Icon, const QString &, const QString &, QMessageBox::StandardButtons,
                          QMessageBox::StandardButton) { return QMessageBox::Yes; });
    answer({{QStringLiteral("port"), window->remoteControl()->server()->port()},
            {QStringLiteral("token"), window->secrets()->value(SecretStore::RemoteToken)}});

    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            app.quit();
            return;
        }
        const QString text = QString::fromStdString(line);
        const QString command = text.section(QLatin1Char(' '), 0, 0);
        TakeTreeModel *model = table->takeModel();
        if (command == QLatin1String("quit")) {
            answer({{QStringLiteral("ok"), true}});
            app.quit();
        } else if (command == QLatin1String("record") || command == QLatin1String("stop")) {
            QTest::qWait(TakeTable::kDebounceMs + 20);
            table->form()->pushButtonRecord->click();
            answer({{QStringLiteral("recording"), table->isRecording()},
                    {QStringLiteral("takes"), model->rowCount()}});
        } else if (command == QLatin1String("notes") || command == QLatin1String("notes-repeat")) {
            const int row = text.section(QLatin1Char(' '), 1, 1).toInt();
            QString notes;
            if (command == QLatin1String("notes")) {
                const QByteArray json = "[" + text.section(QLatin1Char(' '), 2).toUtf8() + "]";
                notes = QJsonDocument::fromJson(json).array().at(0).toString();
            } else {
                notes = QString(text.section(QLatin1Char(' '), 2, 2).toInt(), text.section(QLatin1Char(' '), 3, 3).at(0));
            }
            model->setData(model->index(row, Take::ColumnNotes), notes);
            answer({{QStringLiteral("ok"), true}});
        } else if (command == QLatin1String("grab-settings")) {
            OptionsDialog *options = window->optionsDialog();
            auto *list = options->findChild<QListWidget *>(QStringLiteral("listWidget"));
            list->setCurrentRow(list->count() - 1);
            // The driver listens on a free port (0); the picture shows the default one.
            options->findChild<QSpinBox *>(QStringLiteral("spinBoxRemotePort"))->setValue(SettingsKeys::RemotePort.defaultValue);
            options->resize(820, 560);
            options->show();
            QTest::qWait(200);
            const bool saved = options->grab().save(text.section(QLatin1Char(' '), 1));
            options->hide();
            answer({{QStringLiteral("ok"), saved}});
        } else if (command == QLatin1String("take")) {
            const int row = text.section(QLatin1Char(' '), 1, 1).toInt();
            const Take *take = model->take(row);
            answer(take ? QJsonObject{{QStringLiteral("notes"), take->notes}, {QStringLiteral("select"), take->select},
                                      {QStringLiteral("description"), take->description},
                                      {QStringLiteral("takeName"), take->takeName}}
                        : QJsonObject{{QStringLiteral("error"), QStringLiteral("no such row")}});
        } else {
            answer({{QStringLiteral("error"), QStringLiteral("unknown command")}});
        }
    });
    return app.exec();
}
