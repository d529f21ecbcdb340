// Actions 6 and 7: an upgrade package is uploaded into the box's /tmp, then
// checked, unpacked there and its installer run. The package name comes from the
// request, so it only ever travels as one argument of a program started without a
// shell, and only as a plain name inside /tmp.
#include "actions.h"

#include "board.h"
#include "cgic.h"
#include "config_ops.h"
#include "package_check.h"
#include "page_values.h"
#include "program_spawn.h"
#include "trace.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kInstallFolder[] = "/tmp/upgrade_app";
const char kInstaller[] = "/tmp/upgrade_app/install.sh";
// Target paths are kept in a field of 64 bytes.
const size_t kPathMax = 63;

// A name that stays a file directly in /tmp: no separator, not a directory link.
bool PlainName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Refused or failed: said in the install trace and on the server's log.
bool NotInstalled(const std::string &why)
{
    TraceWrite(TRACE_INSTALL, "not installed: %s\n", why.c_str());
    fprintf(stderr, "webconf: upgrade not installed: %s\n", why.c_str());
    return false;
}

// Runs a program to its end; true when it exited with status 0.
bool Run(const std::vector<std::string> &argv, int input = -1)
{
    fflush(stdout);
    pid_t pid = SpawnProgram(ArgvPointers(argv).data(), -1, input);
    return pid > 0 && WaitProgram(pid) == 0;
}

// Unpacks the package into /tmp and runs its installer; true when the installer
// has run. The package is read through one descriptor, so what is checked is what
// is unpacked even if another upload replaces the name meanwhile.
bool Install(const std::string &archive)
{
    int fd = open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return NotInstalled("no package " + archive);
    std::string why;
    bool safe = PackageMembersSafe(fd, &why);
    // What an earlier package left there never passes for this one's.
    bool cleared = safe && Run({"rm", "-rf", "--", BoardPath(kInstallFolder)});
    // tar lists each member on the answer's standard output.
    bool unpacked = cleared && lseek(fd, 0, SEEK_SET) == 0 &&
                    Run({"tar", "-xzvf", "-", "-C", BoardPath("/tmp")}, fd);
    close(fd);
    if (!safe)
        return NotInstalled(why);
    if (!cleared)
        return NotInstalled(std::string("the old ") + kInstallFolder + " cannot be removed");
    if (!unpacked)
        return NotInstalled("tar could not unpack it");
    if (access(BoardPath(kInstaller).c_str(), X_OK) != 0)
        return NotInstalled(std::string("it holds no installer ") + kInstaller);
    if (!BoardInstallerMayRun())
        return NotInstalled("its installer may not run on this board here");
    BoxShell(kInstaller);
    return true;
}

} // namespace

int network_system_update_info(const stQuery_t *)
{
    cgiHeaderContentType("text/html");
    char clientName[128];
    if (cgiFormFileName("file", clientName, sizeof(clientName)) != cgiFormSuccess)
        return -1;
    int size = 0;
    char type[128];
    cgiFormFileSize("file", &size);
    cgiFormFileContentType("file", type, sizeof(type));

    // Browsers of some systems send the whole client-side path.
    const char *name = clientName;
    for (const char *p = clientName; *p != '\0'; p++)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    std::string target = name[0] != '\0' ? std::string("/tmp/") + name : "/tmp/update_app.tar.gz";
    if (target.size() > kPathMax || !PlainName(target.substr(5)))
        return -1;
    // The decoder already holds the whole upload in /tmp: it appears under its name
    // in one step, so two uploads of one name leave one of them whole, never a mix,
    // and a link someone left under that name is replaced, not followed.
    mode_t mask = umask(0);
    umask(mask);
    return cgiFormFileStore("file", BoardPath(target).c_str(), 0744 & ~mask) == cgiFormSuccess ? 1 : -1;
}

int network_system_update_info_state(const stQuery_t *query)
{
    static const char *const kNames[] = {"update_file_name"};
    char values[1][PARA_FIELD_SIZE];
    if (para_str_des(query, kNames, 1, values) != 0 || strlen(values[0]) <= 6)
        return -1;
    const std::string name = values[0];
    TraceWrite(TRACE_MAIN, "update file name=%s\n", name.c_str());
    // A rejected name changes nothing, not even the recorded version.
    if (CheckPageValues(kNames, values, 1) != 0)
        return -1;

    const std::string archive = BoardPath("/tmp/" + name);
    const bool installed = Install(archive);
    // Only a package whose installer has run is the box's new version.
    const char *version = strchr(name.c_str(), 'V');
    if (installed && version != nullptr && strlen(version) > 6) {
        TraceWrite(TRACE_MAIN, "update version=%s\n", version);
        set_image_version(version);
    }
    unlink(archive.c_str());
    printf("{\"upgrade_status\":{\"status\":\"%s\"}}", installed ? "OK" : "Failed");
    return 1;
}
