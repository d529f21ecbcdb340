#include "module_classes.h"

#include "snr.h"
#include "sys.h"
#include "venc.h"
#include "vif.h"
#include "vpe.h"

void RegisterModuleClasses()
{
    Sys::SetModuleClass(MI_MODULE_ID_VENC, &Sys::MakeModule<Venc>);
    Sys::SetModuleClass(MI_MODULE_ID_VIF, &Sys::MakeModule<Vif>);
    Sys::SetModuleClass(MI_MODULE_ID_VPE, &Sys::MakeModule<Vpe>);
    Sys::SetModuleClass(MI_MODULE_ID_SNR, &Sys::MakeModule<Snr>);
}
