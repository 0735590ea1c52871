/*
 * Keeps the native device plug-ins and the device objects made from them. createDevice asks a
 * plug-in's factory for a device, gives it the next id and points its callbacks at static members.
 * Those callbacks receive only the device pointer and may run on the device's own threads. A
 * process-wide directory, guarded by a mutex, therefore maps each live device to its registry and
 * id, so a callback can emit that registry's signal. Creating, deleting and clearing update both
 * the instance list and the directory.
 */
#include "loadPlugins.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cstdarg>
#include <cstdio>

namespace {

// Devices call back through plain function pointers from their own threads; this maps a
// device object to its registry and id.
struct DeviceDirectory
{
    // Guards entries: the main thread inserts and removes while device threads look entries up.
    QMutex mutex;
    QHash<void *, QPair<Plugins *, int>> entries;
};

DeviceDirectory &directory()
{
    // A function-local static is built on first use, and the language makes that first
    // construction thread-safe.
    static DeviceDirectory instance;
    return instance;
}

// A null array or a count of 0 or less gives an empty list; a null entry becomes an empty string.
QStringList toStringList(const char **names, int count)
{
    QStringList list;
    for (int i = 0; names && i < count; ++i)
        list << QString::fromUtf8(names[i] ? names[i] : "");
    return list;
}

} // namespace

PluginException::PluginException(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf writes at most 255 characters plus the terminator into m_text and cuts longer
    // text.
    std::vsnprintf(m_text, sizeof m_text, format, arguments);
    va_end(arguments);
}

Plugins::Plugins(QObject *parent)
    : QObject(parent)
{
}

Plugins::~Plugins()
{
    // clear removes every directory entry for this registry, so no callback can find the registry
    // after it is gone.
    clear();
}

void Plugins::scan(const std::string &directory)
{
    // No native plug-in format is supported yet: nothing is read or registered.
    (void)directory;
}

int Plugins::createDevice(const std::string &name)
{
    // The first plug-in with exactly this name and a factory is used; a later one with the same
    // name is never reached.
    for (const LoadedPlugin &plugin : m_plugins) {
        if (plugin.name != name || !plugin.factory)
            continue;
        PluginDevice *device = plugin.factory();
        // A factory that returns null gives -1 and uses up no id.
        if (!device)
            return -1;
        // The timecode callback is the one set at this moment; a later setTimecodeCallback does
        // not reach devices that already exist.
        device->timecodeCallback = m_timecodeCallback;
        device->stateCallback = &Plugins::onState;
        device->subjectsCallback = &Plugins::onSubjects;
        device->propsCallback = &Plugins::onProps;
        device->logCallback = &Plugins::onLog;
        // Ids only grow and are never reused: the first device gets 0 and the next 1, and deleting
        // 1 does not free it.
        const int id = m_nextId++;
        {
            QMutexLocker lock(&::directory().mutex);
            ::directory().entries.insert(device, {this, id});
        }
        m_devices.push_back({id, device});
        return id;
    }
    return -1;
}

PluginDevice *Plugins::getDevice(int id) const
{
    for (const DeviceInstance &instance : m_devices) {
        if (instance.id == id)
            return instance.device;
    }
    return nullptr;
}

int Plugins::getId(void *device) const
{
    for (const DeviceInstance &instance : m_devices) {
        if (instance.device == device)
            return instance.id;
    }
    return -1;
}

bool Plugins::deleteDevice(int id)
{
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        if (it->id != id)
            continue;
        PluginDevice *device = it->device;
        // The pointer was copied first because the iterator is invalid after erase.
        m_devices.erase(it);
        {
            // The entry is dropped before teardown, so callbacks the device makes while tearing
            // down find nothing and emit no signal.
            QMutexLocker lock(&::directory().mutex);
            ::directory().entries.remove(device);
        }
        device->teardown();
        delete device;
        return true;
    }
    return false;
}

void Plugins::clear()
{
    std::vector<DeviceInstance> devices;
    // m_devices is emptied first, so getDevice and getId already fail for these devices while they
    // are deleted.
    devices.swap(m_devices);
    {
        QMutexLocker lock(&::directory().mutex);
        for (const DeviceInstance &instance : devices)
            ::directory().entries.remove(instance.device);
    }
    for (const DeviceInstance &instance : devices)
        delete instance.device;
}

QStringList Plugins::pluginNames() const
{
    QStringList names;
    for (const LoadedPlugin &plugin : m_plugins)
        names << QString::fromStdString(plugin.name);
    return names;
}

namespace {

// The registry and id of a device object, or (null, -1). Signals are emitted after the lock is
// released, so a receiver connected directly may call back into the registry.
QPair<Plugins *, int> lookup(void *device)
{
    QMutexLocker lock(&directory().mutex);
    return directory().entries.value(device, {nullptr, -1});
}

} // namespace

void Plugins::onState(void *device, const char *status, const char *info)
{
    // A device that was deleted or never registered gives a null registry, and the callback is
    // dropped.
    const auto [registry, id] = lookup(device);
    if (registry)
        Q_EMIT registry->state(id, QString::fromUtf8(status ? status : ""), QString::fromUtf8(info ? info : ""));
}

void Plugins::onSubjects(void *device, const char **names, int count)
{
    const auto [registry, id] = lookup(device);
    if (registry)
        Q_EMIT registry->subjects(id, toStringList(names, count));
}

void Plugins::onProps(void *device, const char **names, int count)
{
    const auto [registry, id] = lookup(device);
    if (registry)
        Q_EMIT registry->props(id, toStringList(names, count));
}

void Plugins::onLog(void *device, const char *text)
{
    const auto [registry, id] = lookup(device);
    Q_UNUSED(id);
    // A log line carries no device id: every device's text goes to the same signal, with a newline
    // appended.
    if (registry)
        Q_EMIT registry->message(QString::fromUtf8(text ? text : "") + QLatin1Char('\n'));
}
