// One line per module class.
#include "module_classes.h"

#include "ai.h"
#include "file.h"
#include "sys.h"

void RegisterModuleClasses(void)
{
    Sys::SetModuleClass(4, &Sys::MakeModule<Ai>);
    Sys::SetModuleClass(42, &Sys::MakeModule<File>);
}
