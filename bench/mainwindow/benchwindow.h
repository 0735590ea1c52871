#pragma once

// The whole window for a benchmark, as the program builds it: a private settings file, the
// Python host on the application directory's package, the API object. Closes and deletes them
// at the end, in the order the program does.

#include "mainwindow.h"
#include "python_cmd.h"
#include "python_module.h"

#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

class BenchWindow
{
public:
    // `prepare` may write settings before the window reads them.
    explicit BenchWindow(const std::function<void(QSettings &)> &prepare = {})
        : m_settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
    {
        if (prepare)
            prepare(m_settings);
        m_host = new VeskPythonModule();
        m_host->setApplicationDirectory(QStringLiteral(VESK_APP_DIR));
        m_api = new VeskPython();
        m_window = new MainWindow(&m_settings, m_host, m_api);
        if (m_host->error)
            std::fprintf(stderr, "Python did not start: %s\n", qPrintable(m_host->errorText));
    }
    ~BenchWindow()
    {
        m_window->close();
        delete m_window;
        delete m_host;
        delete m_api;
    }
    BenchWindow(const BenchWindow &) = delete;
    BenchWindow &operator=(const BenchWindow &) = delete;

    // Python started.
    bool ok() const { return !m_host->error; }
    MainWindow *window() const { return m_window; }
    VeskPythonModule *host() const { return m_host; }
    VeskPython *api() const { return m_api; }
    // A folder that lives as long as the window.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QSettings m_settings;
    VeskPythonModule *m_host = nullptr;
    VeskPython *m_api = nullptr;
    MainWindow *m_window = nullptr;
};
