// The lock that makes each change of the configuration one step among webconf's
// processes: the segment's read-modify-write and the save of the text it leaves
// happen while no other request changes or saves it, so two saves at once lose
// neither change and never write a mixed text. It is a lock on a file in the box's
// /tmp, so a process killed while holding it lets it go.
#pragma once

// Holds the lock from construction to destruction. Nested holders in one process
// share the outermost one's lock.
class ConfigLock {
public:
    ConfigLock();
    ~ConfigLock();
    ConfigLock(const ConfigLock &) = delete;
    ConfigLock &operator=(const ConfigLock &) = delete;

    // False when the lock could not be had; the caller then changes nothing.
    bool held() const { return held_; }

private:
    bool held_ = false;
};
