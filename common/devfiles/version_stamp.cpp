#include "version_stamp.h"

#include "board.h"

#include <cstdio>

int VersionCode(const char *version, const char *pattern, char code[3])
{
    unsigned value = 0;
    if (sscanf(version, pattern, &value) != 1)
        return -1;
    snprintf(code, 3, "%02X", value & 0xFFu);
    return 0;
}

int StampVersion(char marker, const char *code)
{
    FILE *file = fopen(BoardPath("/customer/device_config.ini").c_str(), "r+e");
    if (file == nullptr) {
        puts("open /customer/device_config.ini is failed!!!");
        return -1;
    }
    // The version member stands before the first nested object, so the scan ends at
    // the first '}'. The character after an '_' is only ever compared with the
    // marker: "V1__H00" is not stamped for 'H'.
    for (int c = fgetc(file); c != EOF; c = fgetc(file)) {
        if (c == '}') {
            puts("fgetc end");
            break;
        }
        if (c != '_')
            continue;
        c = fgetc(file);
        if (c == marker) {
            printf("fgetc %c\n", marker);
            // A write may follow reads on an update stream only after a seek.
            if (fseek(file, 0, SEEK_CUR) == 0)
                fwrite(code, 1, 2, file);
            break;
        }
        if (c == EOF)
            break;
    }
    fclose(file);
    return 0;
}
