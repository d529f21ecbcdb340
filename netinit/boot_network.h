// eth0 at boot: the stored network values, or the factory copy's when the stored
// ones are refused or the kernel refuses them, so that a setting can never leave
// the box without an address. The stored file stays as it is, for the page to show
// and mend.
#pragma once

#include "boot_note.h"
#include "cJSON.h"

// Applies netinfo, the "netinfo" of the document netinit loaded (which is the
// factory copy itself when note->settings is kFactoryFile already); when it is not
// applied, says on the console which value and why, and applies the "netinfo" of
// the factory copy /config/device_config.ini instead. note: what was used and why,
// for the page.
void SetUpEth0(const cJSON *netinfo, stBootNote_t *note);
