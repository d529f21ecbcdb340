// One line per module class.
#include "module_classes.h"

#include "ai.h"
#include "rtp.h"
#include "sys.h"

void RegisterModuleClasses(void)
{
    Sys::SetModuleClass(4, &Sys::MakeModule<Ai>);
    Sys::SetModuleClass(38, &Sys::MakeModule<Rtp>);
}
