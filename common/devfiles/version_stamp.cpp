#include "version_stamp.h"

#include "board.h"
#include "device_config.h"

#include <cstdio>
#include <string>

int VersionCode(const char *version, const char *pattern, char code[3])
{
    unsigned value = 0;
    if (sscanf(version, pattern, &value) != 1)
        return -1;
    snprintf(code, 3, "%02X", value & 0xFFu);
    return 0;
}

namespace {

// Where the two code characters go: just after the first "_<marker>" that comes
// before the first '}'. The version member stands before the first nested
// object, so the scan ends at the first '}'. The character after an '_' is only
// ever compared with the marker: "V1__H00" is not stamped for 'H'.
size_t StampOffset(const std::string &text, char marker)
{
    for (size_t at = 0; at < text.size(); at++) {
        if (text[at] == '}') {
            puts("fgetc end");
            return std::string::npos;
        }
        if (text[at] != '_')
            continue;
        if (++at == text.size())
            break;
        if (text[at] == marker) {
            printf("fgetc %c\n", marker);
            return at + 1;
        }
    }
    return std::string::npos;
}

} // namespace

int StampVersion(char marker, const char *code)
{
    DeviceConfigLock lock;
    if (!lock.held()) {
        perror("device_config.ini is not stamped: its lock in /tmp");
        return -1;
    }
    const std::string path = BoardPath(kDeviceConfigFile);
    // Opened for update, as the stamp will write it: a file that cannot be
    // written is reported as one that is missing.
    FILE *file = fopen(path.c_str(), "r+e");
    if (file == nullptr) {
        puts("open /customer/device_config.ini is failed!!!");
        return -1;
    }
    fclose(file);
    std::string text;
    if (!ReadConfigFile(path.c_str(), &text))
        return 0;
    size_t at = StampOffset(text, marker);
    if (at == std::string::npos)
        return 0;
    // Over the two characters after the marker; one that stands within the last
    // two characters makes the file longer.
    std::string stamped = text;
    stamped.replace(at, 2, code, 2);
    if (stamped != text)
        DeviceConfigWrite(stamped.data(), stamped.size());
    return 0;
}
