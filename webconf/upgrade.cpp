// Actions 6 and 7: an upgrade package is uploaded into the box's /tmp, then
// unpacked there and its installer run. The package name comes from the request, so
// it only ever travels as one argument of a program started without a shell, and
// only as a plain name inside /tmp.
#include "actions.h"

#include "board.h"
#include "cgic.h"
#include "config_ops.h"
#include "page_values.h"
#include "program_spawn.h"
#include "trace.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kInstaller[] = "/tmp/upgrade_app/install.sh";
// Target paths are kept in a field of 64 bytes.
const size_t kPathMax = 63;

// A name that stays a file directly in /tmp: no separator, not a directory link.
bool PlainName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Copies the upload to fd in chunks of up to 1024 bytes; false on a short write.
bool CopyUpload(cgiFilePtr upload, int fd)
{
    char chunk[1024];
    int got = 0;
    while (cgiFormFileRead(upload, chunk, sizeof(chunk), &got) == cgiFormSuccess && got > 0)
        if (write(fd, chunk, static_cast<size_t>(got)) != got)
            return false;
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
    cgiFilePtr upload = nullptr;
    if (cgiFormFileOpen("file", &upload) != cgiFormSuccess)
        return -1;

    // Browsers of some systems send the whole client-side path.
    const char *name = clientName;
    for (const char *p = clientName; *p != '\0'; p++)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    std::string target = name[0] != '\0' ? std::string("/tmp/") + name : "/tmp/update_app.tar.gz";
    if (target.size() > kPathMax || !PlainName(target.substr(5))) {
        cgiFormFileClose(upload);
        return -1;
    }
    // Never through a link someone left in /tmp.
    int fd = open(BoardPath(target).c_str(),
                  O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0744);
    if (fd < 0) {
        cgiFormFileClose(upload);
        return -1;
    }
    bool copied = CopyUpload(upload, fd);
    cgiFormFileClose(upload);
    return close(fd) == 0 && copied ? 1 : -1;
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

    const char *version = strchr(name.c_str(), 'V');
    if (version != nullptr && strlen(version) > 6) {
        TraceWrite(TRACE_MAIN, "update version=%s\n", version);
        set_image_version(version);
    }

    const std::string archive = BoardPath("/tmp/" + name);
    // tar lists each member on the answer's standard output.
    const std::vector<std::string> extract = {"tar", "-xzvf", archive, "-C", BoardPath("/tmp")};
    fflush(stdout);
    pid_t tar = SpawnProgram(ArgvPointers(extract).data(), -1);
    if (tar > 0)
        WaitProgram(tar);
    const char *status = "Failed";
    if (access(BoardPath(kInstaller).c_str(), X_OK) == 0) {
        BoxShell(kInstaller);
        status = "OK";
    }
    unlink(archive.c_str());
    printf("{\"upgrade_status\":{\"status\":\"%s\"}}", status);
    return 1;
}
