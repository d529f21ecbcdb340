#include "box_files.h"

#include "board.h"
#include "file_ops.h"

#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

// The box's own files, from rootfs/ to the same place in the box root.
const char *const kShippedFiles[] = {
    "customer/device_config.ini", "customer/device_config_default.ini",
    "customer/dev_port_config.ini", "config/device_config.ini",
};

// The ES8156 DAC's register map at power-on: its two identification registers set.
std::string DacRegisters()
{
    // The index is the register number, so 256 bytes cover every 8-bit register. The explicit
    // length matters: the zero bytes are data, and a C string would end at the first one.
    std::string map(256, '\0');
    map[0xFD] = '\x55';
    map[0xFE] = '\x81';
    return map;
}

std::vector<std::string> Streams(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    // A folder that cannot be opened gives an empty list, which AssembleBoxRoot reports as having
    // no stored streams.
    if (d == nullptr)
        return names;
    while (dirent *entry = readdir(d)) {
        std::string name = entry->d_name;
        // The length test must come first, as size() - 7 would wrap around for a shorter name. A
        // file called just ".stream" is left out.
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".stream") == 0)
            names.push_back(name);
    }
    closedir(d);
    return names;
}

// A folder that holds nothing of a box yet: at most the HDMI source's control
// (sim/), which belongs to the world outside the box and may come first.
bool HoldsNoBox(const std::string &path)
{
    DIR *d = opendir(path.c_str());
    // A path that cannot be opened as a folder counts as occupied, so a plain file given as the
    // root is refused.
    if (d == nullptr)
        return false;
    int entries = 0;
    while (dirent *entry = readdir(d)) {
        std::string name = entry->d_name;
        // Each other name adds 1: a folder with sim and customer counts 1 and is refused, one with
        // sim alone counts 0.
        entries += name != "." && name != ".." && name != "sim";
    }
    closedir(d);
    return entries == 0;
}

int Fail(const std::string &what)
{
    fprintf(stderr, "boxsim: %s\n", what.c_str());
    return -1;
}

} // namespace

BoxSources BuiltSources()
{
    return {KES_BOXSIM_ROOTFS, KES_BOXSIM_STREAMS, KES_BOXSIM_MEDIACAST,
            KES_BOXSIM_LINKAGENT, KES_BOXSIM_NETINIT, KES_BOXSIM_APP, ""};
}

int AssembleBoxRoot(const std::string &root, const BoxSources &sources,
                    const LanSettings &lan)
{
    const std::string marker = root + "/" + BoardRootMarker;
    if (Exists(marker))
        return 0;
    // A root whose assembly broke off has folders but no marker, so it is refused here too until
    // it is emptied.
    if (Exists(root) && !HoldsNoBox(root))
        return Fail(root + " holds files but is not a box root; give a new or empty folder");
    for (const char *dir : {"", "/customer", "/config", "/dev", "/console"})
        if (MakeDirs(root + dir) != 0)
            return Fail("cannot make " + root + dir);
    for (const char *file : kShippedFiles) {
        if (CopyFile(sources.rootfs + "/" + file, root + "/" + file) != 0)
            return Fail("cannot install " + std::string(file));
    }
    // Must follow the loop above, which has just installed the shipped port file under the same
    // name.
    if (!sources.portFile.empty() &&
        CopyFile(sources.portFile, root + "/customer/dev_port_config.ini") != 0)
        return Fail("cannot install the port file " + sources.portFile);
    for (const char *file : {"customer/device_config.ini", "customer/device_config_default.ini",
                             "config/device_config.ini"}) {
        if (ApplyLanSettings(root + "/" + file, lan) != 0)
            return -1;
    }
    // Goes to customer/ although it comes from tmp/app/, so it outlasts PrepareBoot, which clears
    // tmp/.
    if (CopyFile(sources.rootfs + "/tmp/app/app_run.sh", root + "/customer/app_run.sh") != 0)
        return Fail("cannot install the start script");
    std::vector<std::string> streams = Streams(sources.streams);
    if (streams.empty())
        return Fail("no stored streams in " + sources.streams + " (build stored_streams)");
    for (const std::string &name : streams) {
        if (CopyFile(sources.streams + "/" + name, root + "/customer/" + name) != 0)
            return Fail("cannot install " + name);
    }
    // The debug logs are opened for update, so a new box has them empty.
    for (const char *file : {"/customer/debug_log_0.txt", "/customer/debug_log_1.txt"}) {
        if (WriteText(root + file, "") != 0)
            return Fail("cannot make " + root + file);
    }
    // The marker last: a half-made root is not a box root.
    return WriteText(marker, "") == 0 ? 0 : Fail("cannot mark " + root);
}

int PrepareBoot(const std::string &root, const BoxSources &sources)
{
    if (RemoveTree(root + "/tmp") != 0 || RemoveTree(root + "/proc") != 0)
        return Fail("cannot clear tmp/ and proc/ of " + root);
    // Usually no request is pending and remove fails, so its result is not checked.
    remove((root + "/" + BoardRebootRequest).c_str());
    const std::string app = root + "/tmp/app";
    if (MakeDirs(app) != 0 || CopyFile(sources.mediacast, app + "/mediacast") != 0 ||
        CopyFile(sources.rootfs + "/tmp/app/2M_AUDIO.ini", app + "/2M_AUDIO.ini") != 0)
        return Fail("cannot ship tmp/app/ of " + root);
    const std::string web = sources.rootfs + "/tmp/app/web";
    if (IsDirectory(web) && CopyTree(web, app + "/web") != 0)
        return Fail("cannot ship the web tree");
    // The target already holds mediacast and perhaps web/, so CopyTree has to accept an existing
    // folder and add to it.
    if (!sources.builtApp.empty() && IsDirectory(sources.builtApp) &&
        CopyTree(sources.builtApp, app) != 0)
        return Fail("cannot ship the web server launcher and its CGI program");
    if (WriteText(root + "/dev/SW_RST", "0\n") != 0 || WriteText(root + "/dev/watchdog", "") != 0 ||
        WriteText(root + "/dev/i2c-1", DacRegisters()) != 0)
        return Fail("cannot reset the device stand-ins of " + root);
    return 0;
}
