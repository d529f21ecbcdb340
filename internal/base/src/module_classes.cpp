// One line per module class.
#include "module_classes.h"

#include "ai.h"
#include "file.h"
#include "rtp.h"
#include "snr.h"
#include "sys.h"
#include "venc.h"
#include "vif.h"
#include "vpe.h"

void RegisterModuleClasses(void)
{
    Sys::SetModuleClass(2, &Sys::MakeModule<Venc>);
    Sys::SetModuleClass(4, &Sys::MakeModule<Ai>);
    Sys::SetModuleClass(6, &Sys::MakeModule<Vif>);
    Sys::SetModuleClass(7, &Sys::MakeModule<Vpe>);
    Sys::SetModuleClass(27, &Sys::MakeModule<Snr>);
    Sys::SetModuleClass(38, &Sys::MakeModule<Rtp>);
    Sys::SetModuleClass(42, &Sys::MakeModule<File>);
}
