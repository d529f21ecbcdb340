#include "device_config.h"

#include "board.h"
#include "file_replace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char kDeviceConfigFile[] = "/customer/device_config.ini";
const char kDefaultConfigFile[] = "/customer/device_config_default.ini";
const char kFactoryConfigFile[] = "/config/device_config.ini";

namespace {

const char kLockFile[] = "/tmp/device_config.lock";

int g_fd = -1;
int g_depth = 0;

} // namespace

DeviceConfigLock::DeviceConfigLock()
{
    if (g_depth == 0) {
        g_fd = open(BoardPath(kLockFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (g_fd < 0)
            return;
        // Whichever program makes it first (a stamping daemon at boot, or the web
        // server's CGI user), the others must be able to open it too.
        fchmod(g_fd, 0666);
        int rc;
        while ((rc = flock(g_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            close(g_fd);
            g_fd = -1;
            return;
        }
    }
    g_depth++;
    held_ = true;
}

DeviceConfigLock::~DeviceConfigLock()
{
    if (!held_ || --g_depth > 0)
        return;
    // Closing the only descriptor of the file lets the lock go.
    close(g_fd);
    g_fd = -1;
}

bool ReadConfigFile(const char *path, std::string *text)
{
    FILE *file = fopen(path, "rbe");
    if (file == nullptr)
        return false;
    long length = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        length = ftell(file);
    bool ok = length >= 0 && fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        text->assign(static_cast<size_t>(length), '\0');
        ok = fread(&(*text)[0], 1, text->size(), file) == text->size();
    }
    fclose(file);
    return ok;
}

int DeviceConfigWrite(const char *data, size_t size)
{
    DeviceConfigLock lock;
    if (!lock.held()) {
        errno = ENOLCK;
        return -1;
    }
    return ReplaceFile(BoardPath(kDeviceConfigFile), data, size);
}

int DeviceConfigCopyFrom(const char *from)
{
    std::string text;
    if (!ReadConfigFile(BoardPath(from).c_str(), &text))
        return -1;
    return DeviceConfigWrite(text.data(), text.size());
}
