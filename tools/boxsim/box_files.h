// What boxsim puts into a box root: the box's own files, the shipped programs and
// the device stand-ins, and what a reboot clears again.
#pragma once

#include "lan_config.h"

#include <string>

// Where the box's parts come from on this machine.
struct BoxSources {
    std::string rootfs;      // the box's own files (customer/, config/, tmp/app/)
    std::string streams;     // the generated stored streams (*.stream)
    std::string mediacast;   // the programs
    std::string linkagent;
    std::string netinit;
    std::string builtApp;    // the build's part of tmp/app/ (the web server launcher and
                             // the CGI program in web/cgi-bin/); "" when it has none
    std::string portFile;    // the port file a new box root gets instead of the shipped
                             // one (an installation's own ports); "" for the shipped
};

// The sources of this build, as compiled in.
BoxSources BuiltSources();

// Makes root a box root the first time (an empty or missing directory): the marker,
// customer/ and config/ with the box's files, their network settings those of the
// LAN, the port file the sources name. A box root made before keeps its customer/ and config/, as the box keeps
// its flash. 0, or -1 with a message (also
// for a directory that holds something but is not a box root).
int AssembleBoxRoot(const std::string &root, const BoxSources &sources,
                    const LanSettings &lan);

// What a power cycle leaves: tmp/ and proc/ emptied, then tmp/app/ shipped again
// (programs, pipeline description, web tree), the reset button's code and the
// watchdog back to their power-on state, no reboot request pending. 0, or -1.
int PrepareBoot(const std::string &root, const BoxSources &sources);
