// Sys: the base of every media module and the framework that builds the pipeline
// from its description file.
#pragma once

#include <memory>
#include <string>

class IniDict;

class Sys {
public:
    // Typed settings of the pipeline description, looked up as "section:key".
    // A missing key gives the default. With the default -1 (0xFFFFFFFF, null) the
    // key is mandatory: getting that value back prints "Get SECTION: ... error!".
    // Called before the description is loaded, they end the process.
    static int GetIniInt(std::string section, std::string key, int def);
    static unsigned int GetIniUnsignedInt(std::string section, std::string key,
                                          unsigned int def);
    // The text points into the dictionary and lives until it is freed.
    static const char *GetIniString(std::string section, std::string key,
                                    const char *def);

    // Loads the pipeline description at the box path into the dictionary, in place
    // of any loaded one; 0, or -1 when the file is unreadable (the reader says why,
    // and the dictionary stays as it was).
    static int LoadIni(const std::string &path);
    // Frees the dictionary; the accessors' texts are gone with it.
    static void FreeIni();

private:
    // The loaded pipeline description, null until loaded. Written only while no
    // worker thread runs, so reads take no lock.
    static std::unique_ptr<IniDict> iniDict;
};
