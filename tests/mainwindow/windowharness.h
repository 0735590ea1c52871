#pragma once

// A main window for tests, with its own settings file, its own Python host and API object,
// torn down in start-up's order (window, host, API object).
//
// Without an application directory the host cannot start Python (no standard library): the
// window then shows "Could not start python", which the harness answers, and every hook it
// asks for is still emitted and echoed to the console, where the harness reads it. With
// `applicationDirectory` set (a PythonTestEnvironment), Python runs for real.

#include "mainwindow.h"
#include "python_cmd.h"
#include "python_module.h"
#include "scriptwidget.h"
#include "settingskeys.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

// Answers every message box that opens while it lives, remembering title and text.
class BoxCloser : public QObject
{
public:
    BoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                m_seen << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->done(QMessageBox::Ok);
            }
        });
        m_timer.start(10);
    }
    QStringList seen() const { return m_seen; }

private:
    QTimer m_timer;
    QStringList m_seen;
};

class WindowHarness
{
public:
    using Prepare = std::function<void(QSettings &)>;

    // Settings for timecode A as LTC on the first channel of the test server's two-channel
    // input ("LtcIn"), 16-bit at `sampleRate`; timecode B off.
    static void useLtcInput(QSettings &settings, int sampleRate)
    {
        settings.setValue(SettingsKeys::AudioDeviceName.name, QStringLiteral("LtcIn"));
        settings.setValue(SettingsKeys::AudioChannels.name, 2);
        settings.setValue(SettingsKeys::AudioSampleRate.name, sampleRate);
        settings.setValue(SettingsKeys::AudioSampleSize.name, 16);
        settings.setValue(SettingsKeys::TimecodeAEnable.name, true);
        settings.setValue(SettingsKeys::TimecodeAudioSource.name, QStringLiteral("Audio Channel 1"));
        settings.setValue(SettingsKeys::TimecodeBEnable.name, false);
    }

    WindowHarness(const QString &settingsPath, const Prepare &prepare = {},
                  const QString &applicationDirectory = QString())
        : m_settings(std::make_unique<QSettings>(settingsPath, QSettings::IniFormat))
    {
        if (prepare)
            prepare(*m_settings);
        m_host = std::make_unique<VeskPythonModule>();
        m_host->setApplicationDirectory(applicationDirectory.isEmpty() ? m_emptyDirectory.path()
                                                                       : applicationDirectory);
        m_api = std::make_unique<VeskPython>();
        {
            BoxCloser closer;
            m_window = std::make_unique<MainWindow>(m_settings.get(), m_host.get(), m_api.get());
            m_boxes = closer.seen();
        }
        // The console echoes every hook, queued: whatever construction asked for is still to
        // come.
        QObject::connect(m_window->console(), &ScriptWidget::logWrite, m_window.get(),
                         [this](const QString &text) { m_log << text; });
        QCoreApplication::sendPostedEvents();
    }

    ~WindowHarness()
    {
        m_window.reset();
        m_host.reset();
        m_api.reset();
    }

    MainWindow *window() const { return m_window.get(); }
    VeskPython *api() const { return m_api.get(); }
    VeskPythonModule *host() const { return m_host.get(); }
    QSettings *settings() const { return m_settings.get(); }
    QStringList boxes() const { return m_boxes; }

    // The Python hooks asked for so far, in order (delivered with the queued echo).
    QStringList hooks()
    {
        QCoreApplication::sendPostedEvents();
        QStringList lines;
        for (const QString &text : std::as_const(m_log)) {
            if (text.startsWith(QLatin1String("import ")) || text.startsWith(QLatin1String("from ")))
                lines << text;
        }
        return lines;
    }
    void clearHooks()
    {
        QCoreApplication::sendPostedEvents();
        m_log.clear();
    }
    // What the console showed, up to now.
    QString consoleText() const
    {
        m_window->console()->refreshNow();
        return m_window->console()->shownText();
    }

private:
    QTemporaryDir m_emptyDirectory;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<VeskPythonModule> m_host;
    std::unique_ptr<VeskPython> m_api;
    std::unique_ptr<MainWindow> m_window;
    QStringList m_boxes;
    QStringList m_log;
};
