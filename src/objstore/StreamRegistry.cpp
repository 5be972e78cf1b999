/*
 * Keeps a process-wide table from a device's address to the device and uses that address, in
 * hexadecimal after a colon, as the designator. One mutex guards the table, not the devices: a
 * found pointer is used after the lock is released, so the device must outlive its use.
 */
#include "StreamRegistry.h"

#include "ObjArchive.h"

#include <QHash>

#include <mutex>

namespace {
std::mutex registryMutex;
QHash<quintptr, QIODevice *> registry;

bool ParseDesignator(const QString &designator, quintptr &key)
{
    if (!IsObjArStreamDesignator(designator))
        return false;
    bool ok = false;
    // Skips the colon and reads the rest in base 16: ":1F" gives key 31.
    key = quintptr(designator.mid(1).toULongLong(&ok, 16));
    return ok;
}
} // namespace

bool IsObjArStreamDesignator(const QString &path)
{
    return path.startsWith(QLatin1Char(':'));
}

QString RegisterObjArStream(QIODevice *device)
{
    const auto key = reinterpret_cast<quintptr>(device);
    std::lock_guard lock(registryMutex);
    // Registering a device again replaces its own entry and answers the same designator.
    registry.insert(key, device);
    return QLatin1Char(':') + QString::number(key, 16).toUpper();
}

void UnregisterObjArStream(const QString &designator)
{
    quintptr key = 0;
    if (!ParseDesignator(designator, key))
        return;
    std::lock_guard lock(registryMutex);
    registry.remove(key);
}

QIODevice *FindObjArStream(const QString &designator)
{
    quintptr key = 0;
    if (!ParseDesignator(designator, key))
        throw ObjStoreError(QStringLiteral("'%1' is not a valid stream designator").arg(designator));
    std::lock_guard lock(registryMutex);
    QIODevice *device = registry.value(key);
    if (!device)
        throw ObjStoreError(QStringLiteral("No stream is registered as '%1'").arg(designator));
    return device;
}
