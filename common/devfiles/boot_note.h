// What netinit set eth0 up with at this boot, when it could not be the stored
// configuration: the factory copy's network values (the stored ones were refused,
// or the kernel refused a step), or the factory copy of the whole file (the stored
// file was not usable). netinit writes the note at every boot into the box's /tmp,
// where it goes with the boot; webconf's status shows it, so the page can say why
// the box answers elsewhere than its stored settings say, and which stored value
// to mend.
#pragma once

#include <string>

enum class BootSettings {
    kStored,          // the stored configuration, as it is
    kFactoryNetwork,  // the stored file, but eth0 with the factory copy's "netinfo"
    kFactoryFile,     // the factory copy in place of a stored file that was not usable
    kNone,            // neither could be applied: eth0 left as it was
};

struct stBootNote_t {
    BootSettings settings = BootSettings::kStored;
    std::string why;     // the reason in words, "" for the stored configuration
    std::string member;  // the stored "netinfo" member refused, "" when none is to blame
    std::string value;   // its stored value
};

// The settings' name in the note and in webconf's status: "stored",
// "factory_network", "factory_file", "none".
const char *BootSettingsName(BootSettings settings);

// Replaces the note of this boot. 0, or -1.
int BootNoteWrite(const stBootNote_t &note);

// The note of this boot; false when there is none (netinit has not run) or it
// cannot be read.
bool BootNoteRead(stBootNote_t *note);
