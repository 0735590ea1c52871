#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <string>
#include <vector>

// The native device plug-in interface. A device object is made by a plug-in's factory; the
// registry fills its callbacks before handing it out and owns it afterwards. The order of the
// virtual operations and of the callback members is the binary interface plug-ins are built
// against: do not reorder.
class PluginDevice
{
public:
    using TimecodeCallback = void (*)(void *device, int hours, int minutes, int seconds, int frames,
                                      float rate, bool dropFrame);
    using StateCallback = void (*)(void *device, const char *status, const char *info);
    using NamesCallback = void (*)(void *device, const char **names, int count);
    using LogCallback = void (*)(void *device, const char *text);

    virtual ~PluginDevice() = default;
    virtual bool configure(const char *settings) = 0;
    virtual void teardown() = 0;
    virtual void command(const char *name, const char *argument) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() = 0;
    virtual const char *info() = 0;
    virtual const char *status() = 0;
    // Two operations the application never calls.
    virtual void reserved1() {}
    virtual void reserved2() {}
    // May return null.
    virtual const char *deviceCommand(const char *command) = 0;

    // Filled by the registry. May be called from the device's own threads.
    TimecodeCallback timecodeCallback = nullptr;
    StateCallback stateCallback = nullptr;
    NamesCallback subjectsCallback = nullptr;
    NamesCallback propsCallback = nullptr;
    LogCallback logCallback = nullptr;
};

// A failure while scanning for plug-ins; the text is cut to 255 characters.
class PluginException : public std::exception
{
public:
    explicit PluginException(const char *format, ...) __attribute__((format(printf, 2, 3)));
    const char *what() const noexcept override { return m_text; }

private:
    char m_text[256] = {};
};

// The registry of native device plug-ins and of the device instances made from them.
//
// The scan registers no plug-in, so the registry stays empty and every query answers as for an
// empty registry; the interface is kept so that the rest of the program and Python can address
// native devices. Lives on the main thread; the instance list changes only there. Devices may
// call their callbacks from any thread: `state`, `subjects` and `props` are meant for queued
// connections.
class Plugins : public QObject
{
    Q_OBJECT

public:
    using DeviceFactory = PluginDevice *(*)();

    struct LoadedPlugin
    {
        void *handle = nullptr;
        DeviceFactory factory = nullptr;
        std::string name;
    };

    struct DeviceInstance
    {
        int id = 0;
        PluginDevice *device = nullptr;
    };

    explicit Plugins(QObject *parent = nullptr);
    ~Plugins() override;

    void setTimecodeCallback(PluginDevice::TimecodeCallback callback) { m_timecodeCallback = callback; }

    // Looks for plug-ins in `directory`. Registers nothing; may throw PluginException.
    void scan(const std::string &directory);

    // A new device of the plug-in called `name` (exact bytes); its id, or -1 when no plug-in has
    // that name.
    int createDevice(const std::string &name);
    PluginDevice *getDevice(int id) const;
    // The id of the instance holding `device`, or -1.
    int getId(void *device) const;
    // Tears the device down and deletes it; false when no instance has that id.
    bool deleteDevice(int id);
    // Deletes every device object.
    void clear();

    QStringList pluginNames() const;
    const std::vector<DeviceInstance> &devices() const { return m_devices; }

    // Registers a plug-in by hand (for the plug-in directory's future loader and for tests).
    void addPlugin(const LoadedPlugin &plugin) { m_plugins.push_back(plugin); }

Q_SIGNALS:
    void message(QString text);
    void subjects(int id, QStringList names);
    void props(int id, QStringList names);
    void state(int id, QString status, QString info);

private:
    static void onState(void *device, const char *status, const char *info);
    static void onSubjects(void *device, const char **names, int count);
    static void onProps(void *device, const char **names, int count);
    static void onLog(void *device, const char *text);

    int m_nextId = 0;
    PluginDevice::TimecodeCallback m_timecodeCallback = nullptr;
    std::vector<LoadedPlugin> m_plugins;
    std::vector<DeviceInstance> m_devices;
};
