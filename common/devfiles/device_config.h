// The device configuration file /customer/device_config.ini: netinit loads it at
// boot (and puts the factory copy in place of a missing one), webconf saves and
// restores it, mediacast and linkagent stamp their version codes into it. This is
// its one owner: its path, the lock that every writer holds, and every write.
//
// Every write replaces the file whole (ReplaceFile) while the writer holds the
// lock, so a reader or a power cut sees the old text or the whole new one, and no
// writer's change lands in a file that another writer is replacing.
#pragma once

#include <cstddef>
#include <string>

// Box paths (BoardPath maps them).
extern const char kDeviceConfigFile[];   // the configuration
extern const char kDefaultConfigFile[];  // what webconf's reset action restores
extern const char kFactoryConfigFile[];  // what netinit boots a box without one with

// The lock among the box's processes: a lock on a file in the box's /tmp, so a
// process killed while holding it lets it go. Held from construction to
// destruction; nested holders in one thread share the outermost one's lock.
class DeviceConfigLock {
public:
    DeviceConfigLock();
    ~DeviceConfigLock();
    DeviceConfigLock(const DeviceConfigLock &) = delete;
    DeviceConfigLock &operator=(const DeviceConfigLock &) = delete;

    // False when the lock could not be had; the holder then writes nothing.
    bool held() const { return held_; }

private:
    bool held_ = false;
};

// The whole text of the file at path (a path of this board). False when it cannot
// be opened or read.
bool ReadConfigFile(const char *path, std::string *text);

// Replaces the configuration with size bytes of data, under the lock. Returns 0,
// or -1 with errno set (ENOLCK without the lock) and the old file untouched.
int DeviceConfigWrite(const char *data, size_t size);

// Replaces the configuration with the content of the box file from (the default
// or the factory copy), under the lock. Returns 0, or -1 when from cannot be read
// or the write failed, the old file untouched.
int DeviceConfigCopyFrom(const char *from);
