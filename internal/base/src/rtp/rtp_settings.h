// The Rtp module's settings: its section's keys and the port file.
#pragma once

#include <string>

#include "port_config.h"
#include "rtp_state.h"

// Reads the six keys of the module's section.
void RtpReadSettings(const std::string &section, stRtpSettings_t *settings);
// The media ports from the port file, or the defaults (said on the console) when
// the file cannot be used.
void RtpLoadPorts(stMediaPortConfig_t *ports);
