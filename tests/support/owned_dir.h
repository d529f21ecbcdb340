// Folders in /tmp that tests make for themselves, each registered with its owner
// (the process that made it: pid and start time) under its name in /tmp/kes-owned.
// A suite stopped at any moment kills tests before they can remove what they
// made; tools/tmpgc, which scripts/test runs at its end and when it is stopped,
// then removes every registered folder whose owner is gone. A folder that a test
// leaves on purpose for a look after a failure is marked kept and stays.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace kes::test {

constexpr char kOwnedRecords[] = "/tmp/kes-owned";

inline std::string OwnedRecord(const std::string &dir)
{
    return std::string(kOwnedRecords) + "/" + dir.substr(dir.rfind('/') + 1);
}

// "PID START" of this process as the machine's process table shows it; "" in a
// PID namespace of its own, whose pids the machine's tools do not see.
inline std::string OwnerWords()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("NSpid:", 0) == 0 && line.find_first_of(" \t", line.find_first_not_of(" \t", 6)) !=
                                                std::string::npos)
            return "";
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    std::istringstream rest(stat.substr(stat.rfind(") ") + 2));
    std::string field;
    for (int i = 0; i < 20 && rest >> field; i++) {
    }
    return std::to_string(getpid()) + " " + field;
}

inline void WriteOwnedRecord(const std::string &dir, const std::string &words)
{
    // tmpgc removes the records folder when it is empty: made again if need be.
    for (int tries = 0; tries < 3; tries++) {
        mkdir(kOwnedRecords, 0755);
        std::ofstream record(OwnedRecord(dir));
        if (record << words << "\n")
            return;
    }
}

// Registers a folder made otherwise (beside another one) as this process's.
inline void OwnFolder(const std::string &dir)
{
    const std::string owner = OwnerWords();
    if (!owner.empty())
        WriteOwnedRecord(dir, owner);
}

// Makes "/tmp/<prefix>XXXXXX" and registers it; "" when it cannot be made.
inline std::string MakeOwnedDir(const std::string &prefix)
{
    std::string path = "/tmp/" + prefix + "XXXXXX";
    if (mkdtemp(&path[0]) == nullptr)
        return "";
    OwnFolder(path);
    return path;
}

// Removes the folder with everything in it, whatever fails on the way (a file
// system that a test mounted in it, a full disk in the test's own mount
// namespace, is let go of first), and its record.
inline void RemoveOwnedDir(const std::string &dir)
{
    nftw(
        dir.c_str(),
        [](const char *path, const struct stat *, int, struct FTW *) {
            if (remove(path) != 0 && errno == EBUSY && umount2(path, MNT_DETACH) == 0)
                remove(path);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
    unlink(OwnedRecord(dir).c_str());
}

// The folder stays after its owner is gone.
inline void KeepOwnedDir(const std::string &dir)
{
    WriteOwnedRecord(dir, "kept");
}

}  // namespace kes::test
