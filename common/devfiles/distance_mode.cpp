/*
 * Stores the link choice as a one-line command and recovers it by searching for the same text, so
 * both directions must share the constants.
 */
#include "distance_mode.h"

#include "board.h"
#include "file_replace.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kScript[] = "/customer/DistanceMode.sh";
const char kNormalLine[] = "./ethtool-strip -s eth0 speed 100 duplex full";
const char kLongLine[] = "./ethtool-strip -s eth0 speed 10 duplex full";

} // namespace

int WriteDistanceMode(int networkMod)
{
    const std::string line = std::string(networkMod == 0 ? kNormalLine : kLongLine) + "\n";
    return ReplaceFile(BoardPath(kScript), line.data(), line.size());
}

int ReadDistanceMode(void)
{
    FILE *file = fopen(BoardPath(kScript).c_str(), "re");
    if (file == nullptr)
        return 0;
    char line[200];
    // The normal line cannot match: after "speed 10" it has another "0" where kLongLine has a
    // space.
    bool longLink = fgets(line, sizeof(line), file) != nullptr && strstr(line, kLongLine) != nullptr;
    fclose(file);
    return longLink ? 1 : 0;
}
