#include "distance_mode.h"

#include "board.h"

#include <cstdio>
#include <cstring>

namespace {

const char kScript[] = "/customer/DistanceMode.sh";
const char kNormalLine[] = "./ethtool-strip -s eth0 speed 100 duplex full";
const char kLongLine[] = "./ethtool-strip -s eth0 speed 10 duplex full";

} // namespace

int WriteDistanceMode(int networkMod)
{
    FILE *file = fopen(BoardPath(kScript).c_str(), "we");
    if (file == nullptr)
        return -1;
    bool written = fprintf(file, "%s\n", networkMod == 0 ? kNormalLine : kLongLine) > 0;
    return fclose(file) == 0 && written ? 0 : -1;
}

int ReadDistanceMode(void)
{
    FILE *file = fopen(BoardPath(kScript).c_str(), "re");
    if (file == nullptr)
        return 0;
    char line[200];
    bool longLink = fgets(line, sizeof(line), file) != nullptr && strstr(line, kLongLine) != nullptr;
    fclose(file);
    return longLink ? 1 : 0;
}
