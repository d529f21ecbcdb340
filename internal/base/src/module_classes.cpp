// Every module class of the table of modules, entered into the framework.
#include "module_classes.h"

#include "ai.h"
#include "file.h"
#include "module_table.h"
#include "rtp.h"
#include "snr.h"
#include "sys.h"
#include "venc.h"
#include "vif.h"
#include "vpe.h"

namespace {

template <class T>
void EnterClass(int modId)
{
    Sys::SetModuleClass(modId, &Sys::MakeModule<T>);
}

// Rows without a class create nothing.
template <>
void EnterClass<void>(int)
{
}

}  // namespace

void RegisterModuleClasses(void)
{
#define KES_ENTER_CLASS(modId, typeWord, Class, bindBits, sender) EnterClass<Class>(modId);
    KES_MODULE_TABLE(KES_ENTER_CLASS)
#undef KES_ENTER_CLASS
}
