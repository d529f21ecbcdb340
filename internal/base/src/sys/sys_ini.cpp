// The typed settings of the pipeline description.
#include "sys.h"

#include "board.h"
#include "iniparser.h"
#include "kes_macros.h"

#include <cstdlib>

std::unique_ptr<IniDict> Sys::iniDict;

// A default of -1 marks the key as required: the lookup then logs an error when the result is -1,
// yet still returns it, so callers go on with -1. Other defaults are returned silently.
int Sys::GetIniInt(std::string section, std::string key, int def)
{
    if (!iniDict) {
        KES_ERR("INI file not found!\n");
        KES_ASSERT(iniDict);
    }
    int value = iniDict->GetInt(section + ":" + key, def);
    if (value == def && def == -1)
        KES_ERR("Get SECTION: %s KEY %s error!\n", section.c_str(), key.c_str());
    return value;
}

unsigned int Sys::GetIniUnsignedInt(std::string section, std::string key, unsigned int def)
{
    if (!iniDict) {
        KES_ERR("INI file not found!\n");
        KES_ASSERT(iniDict);
    }
    const char *text = iniDict->GetString(section + ":" + key, nullptr);
    // Base 0 lets the prefix choose the radix: "0x10" gives 16, "010" gives 8 and "10" gives 10.
    // Text without a leading number gives 0, not def, which stands in just for an absent key.
    unsigned int value = text == nullptr ? def : (unsigned int)strtoul(text, nullptr, 0);
    if (value == def && def == 0xFFFFFFFF)
        KES_ERR("Get SECTION: %s KEY %s error!\n", section.c_str(), key.c_str());
    return value;
}

const char *Sys::GetIniString(std::string section, std::string key, const char *def)
{
    if (!iniDict) {
        KES_ERR("INI file not found!\n");
        KES_ASSERT(iniDict);
    }
    const char *value = iniDict->GetString(section + ":" + key, def);
    if (value == def && def == nullptr)
        KES_ERR("Get SECTION: %s KEY %s error!\n", section.c_str(), key.c_str());
    return value;
}

int Sys::LoadIni(const std::string &path)
{
    std::unique_ptr<IniDict> dict = IniDict::Load(BoardPath(path).c_str());
    // A failed load returns before the swap, so a dictionary loaded earlier stays in use.
    if (!dict)
        return -1;
    iniDict = std::move(dict);
    return 0;
}

void Sys::FreeIni()
{
    iniDict.reset();
}
