// Bringing the pipeline up and down: the media system, all modules at once, and
// the chains the application drives itself.
#include "sys.h"

#include "kes_macros.h"
#include "mi.h"
#include "mutex_guard.h"

namespace {

// Just the key counts; the mapped pointer is not looked at.
bool Excluded(const std::map<std::string, Sys *> &excluded, const std::string &name)
{
    return excluded.count(name) != 0;
}

}  // namespace

int Sys::Sys_Init()
{
    MI_SYS_Version_t version;
    MI_U64 pts = 0;

    EXEC_FUNC(MiSysInit());
    EXEC_FUNC(MiSysGetVersion(&version));
    KES_INFO("u8Version:%s\n", reinterpret_cast<const char *>(version.u8Version));
    EXEC_FUNC(MiSysGetPts(&pts));
    KES_INFO("u64Pts:0x%llx\n", (unsigned long long)pts);
    EXEC_FUNC(MiSysSetPtsBase(0xF1237890F1237890ULL));
    EXEC_FUNC(MiSysSyncPts(0xE1237890E1237890ULL));
    return 0;
}

int Sys::Sys_Exit()
{
    EXEC_FUNC(MiSysExit());
    return 0;
}

// Works in three full passes over vectObj, so every included module is initialised before a link
// is bound, and all links are bound before a module starts and data can flow.
void Sys::Begin(const std::map<std::string, Sys *> &excluded)
{
    MutexGuard guard(graphLock);
    for (Sys *module : vectObj) {
        if (Excluded(excluded, module->stModDesc.name))
            continue;
        KES_INFO("init %s\n", module->stModDesc.name.c_str());
        module->Init();
    }
    for (Sys *module : vectObj) {
        if (Excluded(excluded, module->stModDesc.name))
            continue;
        // Links are recorded on both ends but bound from the receiving side, which handles each
        // input once. An input whose source is excluded is skipped, since that source was not
        // initialised here.
        for (auto &in : module->mapModInputInfo)
            if (!Excluded(excluded, in.second.prev.name))
                module->BindBlock(in.second);
    }
    for (Sys *module : vectObj)
        if (!Excluded(excluded, module->stModDesc.name))
            module->Start();
}

// Undoes Begin in reverse, both in the order of the passes and in the order of modules within each
// pass. Pass the same exclusions as to Begin, or modules it left alone get stopped and
// deinitialised.
void Sys::End(const std::map<std::string, Sys *> &excluded)
{
    MutexGuard guard(graphLock);
    for (auto it = vectObj.rbegin(); it != vectObj.rend(); ++it)
        if (!Excluded(excluded, (*it)->stModDesc.name))
            (*it)->Stop();
    for (auto it = vectObj.rbegin(); it != vectObj.rend(); ++it) {
        Sys *module = *it;
        if (Excluded(excluded, module->stModDesc.name))
            continue;
        for (auto &in : module->mapModInputInfo)
            if (!Excluded(excluded, in.second.prev.name))
                module->UnBindBlock(in.second);
    }
    for (auto it = vectObj.rbegin(); it != vectObj.rend(); ++it) {
        if (Excluded(excluded, (*it)->stModDesc.name))
            continue;
        KES_INFO("deinit %s\n", (*it)->stModDesc.name.c_str());
        (*it)->Deinit();
    }
}

// Follows the outputs of a module to the input records of its receivers and runs op on the
// receiver, not on the module. Entries whose receiver or input port cannot be found are skipped.
void Sys::ForInputsFedBy(Sys *module, void (Sys::*op)(stModInputInfo_t &))
{
    for (auto &out : module->mapModOutputInfo) {
        for (stModInfo_t &next : out.second.next) {
            Sys *receiver = FindObj(next.name);
            if (receiver == nullptr)
                continue;
            auto in = receiver->mapModInputInfo.find(next.port);
            if (in != receiver->mapModInputInfo.end())
                (receiver->*op)(in->second);
        }
    }
}

void Sys::StartPipeline(std::vector<Sys *> *chain)
{
    MutexGuard guard(graphLock);
    if (chain == nullptr || chain->empty())
        return;
    for (Sys *module : *chain)
        module->Init();
    for (Sys *module : *chain) {
        for (auto &in : module->mapModInputInfo)
            module->BindBlock(in.second);
        // Inputs inside the chain are bound by their own module's turn, but receivers after the
        // last module are outside the loop. For a chain A, B this binds the inputs of A, those of
        // B, then those fed by B.
        if (module == chain->back())
            ForInputsFedBy(module, &Sys::BindBlock);
    }
    for (Sys *module : *chain) {
        module->Start();
        // SenderMonitor only sleeps while its source is paused, so fetching resumes once Start has
        // returned.
        module->paused = false;
    }
}

void Sys::StopPipeline(std::vector<Sys *> *chain)
{
    MutexGuard guard(graphLock);
    if (chain == nullptr || chain->empty())
        return;
    for (auto it = chain->rbegin(); it != chain->rend(); ++it) {
        (*it)->paused = true;
        (*it)->Stop();
    }
    // Takes the links down in the opposite order to StartPipeline: first those leaving the chain's
    // end, then each module's inputs from last to first. Deinit waits for the next loop, when no
    // link of the chain is bound.
    for (auto it = chain->rbegin(); it != chain->rend(); ++it) {
        if (*it == chain->back())
            ForInputsFedBy(*it, &Sys::UnBindBlock);
        for (auto &in : (*it)->mapModInputInfo)
            (*it)->UnBindBlock(in.second);
    }
    for (auto it = chain->rbegin(); it != chain->rend(); ++it)
        (*it)->Deinit();
}
