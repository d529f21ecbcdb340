#include "module_classes.h"

#include "file.h"
#include "sys.h"

void RegisterModuleClasses()
{
    Sys::SetModuleClass(42, &Sys::MakeModule<File>);
}
