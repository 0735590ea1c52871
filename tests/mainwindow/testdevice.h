#pragma once

// A native device for tests: records every command and enable request it is given, and
// answers status and info from values the test sets. Safe to read from the test while another
// thread calls it.

#include "loadPlugins.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <mutex>
#include <utility>

class TestDevice : public PluginDevice
{
public:
    static constexpr const char *kPluginName = "test-device";

    static PluginDevice *create() { return new TestDevice; }

    // Registers the test plug-in with a registry and makes one device; its id.
    static int addTo(Plugins &plugins)
    {
        plugins.addPlugin({nullptr, &TestDevice::create, kPluginName});
        return plugins.createDevice(kPluginName);
    }

    bool configure(const char *) override { return true; }
    void teardown() override {}
    void command(const char *name, const char *argument) override
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_commands.append({QString::fromUtf8(name), QString::fromUtf8(argument)});
    }
    void setEnabled(bool enabled) override
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_enableCalls.append(enabled);
    }
    bool isEnabled() override { return true; }
    const char *info() override { return m_info.constData(); }
    const char *status() override { return m_status.constData(); }
    const char *deviceCommand(const char *) override { return nullptr; }

    QList<std::pair<QString, QString>> commands() const
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_commands;
    }
    void clearCommands()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_commands.clear();
    }
    QList<bool> enableCalls() const
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_enableCalls;
    }
    // Set before the window reads them.
    void setState(const QByteArray &status, const QByteArray &info)
    {
        m_status = status;
        m_info = info;
    }

    // Reports timecode the way a device does, from whatever thread calls this.
    void sendTimecode(int hours, int minutes, int seconds, int frames, float rate)
    {
        if (timecodeCallback)
            timecodeCallback(this, hours, minutes, seconds, frames, rate, false);
    }

private:
    mutable std::mutex m_lock;
    QList<std::pair<QString, QString>> m_commands;
    QList<bool> m_enableCalls;
    QByteArray m_status = "ONLINE";
    QByteArray m_info;
};
