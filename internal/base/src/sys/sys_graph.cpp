// The object graph: the modules of the pipeline description, their ports and the
// links between them.
#include "sys.h"

#include "debug_log.h"
#include "iniparser.h"
#include "kes_macros.h"
#include "module_table.h"
#include "mutex_guard.h"

#include <cstdio>
#include <cstring>

std::map<std::string, Sys *> Sys::mapObj;
std::map<std::string, int> Sys::mapModType;
std::map<int, unsigned int> Sys::mapBindCap;
// The modules in link order, feeders before what they feed; it decides the order of LoadDb and of
// deletion.
std::vector<Sys *> Sys::vectObj;
std::map<int, Sys::ModuleFactory> Sys::mapModClass;
// Held for the whole of CreateObj and DestroyObj, so that building and tearing down cannot
// overlap.
pthread_mutex_t Sys::graphLock = PTHREAD_MUTEX_INITIALIZER;

// Port keys IN_j and OUT_j are looked for up to this index.
static const int MaxPortKeys = 64;

Sys::Sys() : stModDesc{"", -1, 0, 0}, paused(false)
{
    PTHREAD_CHECK(pthread_mutex_init(&moduleLock, nullptr));
}

Sys::~Sys()
{
    PTHREAD_CHECK(pthread_mutex_destroy(&moduleLock));
}

// Must be called for a module type before CreateObj, since CreateModule passes over types without
// a factory.
void Sys::SetModuleClass(int modId, ModuleFactory factory)
{
    mapModClass[modId] = factory;
}

// Builds the graph from the settings: modules and links first, then each module's LoadDb, and
// Sys_Init last. Settings that cannot be read leave the graph unbuilt.
void Sys::CreateObj(const std::string &iniPath, const std::map<std::string, int> &modTypes)
{
    MutexGuard guard(graphLock);
    // An already loaded dictionary is used again and iniPath is then ignored.
    if (!iniDict && LoadIni(iniPath) != 0) {
        KES_ERR("INI file: [%s] read error!\n", iniPath.c_str());
        return;
    }
    mapModType = modTypes;
    FillBindCapabilities();
    CreateConnection();
    for (Sys *module : vectObj) {
        KES_INFO("LoadDb: %s\n", module->stModDesc.name.c_str());
        module->LoadDb();
    }
    Sys_Init();
}

void Sys::CreateConnection()
{
    // A missing COUNT gives -1, so the loop does not run and no module is made.
    int count = iniDict->GetInt("ROOT:COUNT", -1);
    KES_INFO("%d\n", count);
    std::map<int, std::string> roots;
    for (int i = 0; i < count; i++) {
        const char *name = iniDict->GetString("ROOT:NAME_" + std::to_string(i), nullptr);
        if (name == nullptr) {
            KES_ERR("ROOT: NAME_%d missing, skipped!\n", i);
            continue;
        }
        KES_INFO("root %s\n", name);
        roots[i] = name;
    }
    for (auto &root : roots)
        CreateModule(root.second);
}

// Takes two steps, from the section's MOD word to the id in mapModType; -1 when the word is
// missing or unknown.
int Sys::GetModId(const std::string &name)
{
    const char *word = GetIniString(name, "MOD", nullptr);
    if (word == nullptr)
        return -1;
    auto found = mapModType.find(word);
    return found == mapModType.end() ? -1 : found->second;
}

// Creates one module and, through LinkUpstream, the modules that feed it, so naming the ends of
// the pipeline as roots is enough.
void Sys::CreateModule(const std::string &name)
{
    int modId = GetModId(name);
    if (modId == -1) {
        LogWrite(4, "Can't find key str %s\n", name.c_str());
        return;
    }
    // A feeder shared by two consumers is made for the first and found here for the second.
    if (mapObj.count(name) != 0)
        return;
    auto factory = mapModClass.find(modId);
    if (factory == mapModClass.end())
        return;
    if (modId == MODULE_ID_RTP)
        printf("SysChild: key str %s\n", name.c_str());
    std::string section = name;
    factory->second(section);
    // The factory is expected to have run InitModInfo, which is what enters the module in mapObj.
    Sys *created = FindObj(name);
    if (created != nullptr)
        created->LinkUpstream();
}

// A PREV value is "module:key", where the key of the feeding module's section
// names the feeding output port's section. Empty texts when it is malformed.
static void SplitPrev(const char *prev, std::string &module, std::string &outSection)
{
    module.clear();
    outSection.clear();
    if (prev == nullptr)
        return;
    const char *colon = strchr(prev, ':');
    if (colon == nullptr)
        return;
    module.assign(prev, colon - prev);
    // For a PREV of "A:OUT_0", module is A and the key OUT_0 is looked up in its section. When the
    // key is missing, module stays set and only outSection is empty.
    const char *section = Sys::GetIniString(module, colon + 1, nullptr);
    if (section != nullptr)
        outSection = section;
}

void Sys::InitModInfo(std::string &name)
{
    // A missing count becomes 0xFFFFFFFF, which stored never reaches, so all 64 keys are tried; 0
    // skips the loop.
    unsigned int inCnt = GetIniUnsignedInt(name, "IN_CNT", 0xFFFFFFFF);
    unsigned int outCnt = GetIniUnsignedInt(name, "OUT_CNT", 0xFFFFFFFF);
    stModDesc.name = name;
    stModDesc.modId = GetModId(name);
    stModDesc.chnId = GetIniUnsignedInt(name, "CHN", 0xFFFFFFFF);
    stModDesc.devId = GetIniUnsignedInt(name, "DEV", 0xFFFFFFFF);

    unsigned int stored = 0;
    // Gaps in the numbering are allowed: with IN_CNT 2 and the keys IN_0 and IN_3, the loop ends
    // at j=3.
    for (int j = 0; inCnt != 0 && j < MaxPortKeys; j++) {
        std::string section = GetIniString(name, "IN_" + std::to_string(j), "none");
        if (section == "none")
            continue;
        stModInputInfo_t in;
        std::string outSection;
        SplitPrev(GetIniString(section, "PREV", nullptr), in.prev.name, outSection);
        if (outSection.empty()) {
            // A missing feeding port reads like its missing keys.
            in.prev.port = 0xFFFFFFFF;
            in.prev.frameRate = 0xFFFFFFFF;
        } else {
            in.prev.port = GetIniUnsignedInt(outSection, "PORT", 0xFFFFFFFF);
            in.prev.frameRate = GetIniUnsignedInt(outSection, "FPS", 0xFFFFFFFF);
        }
        in.name = section;
        in.port = GetIniUnsignedInt(section, "PORT", 0xFFFFFFFF);
        in.frameRate = GetIniUnsignedInt(section, "FPS", 0xFFFFFFFF);
        in.bindType = GetIniUnsignedInt(section, "BIND_TYPE", 0);
        in.bindParam = GetIniUnsignedInt(section, "BIND_PARAM", 0);
        // Keyed by port number, so of two inputs with the same PORT the later one stays.
        mapModInputInfo[in.port] = in;
        if (++stored == inCnt)
            break;
    }

    stored = 0;
    for (int j = 0; outCnt != 0 && j < MaxPortKeys; j++) {
        std::string section = GetIniString(name, "OUT_" + std::to_string(j), "none");
        if (section == "none")
            continue;
        // next starts empty here; the consumers add themselves to it in LinkUpstream.
        stModOutputInfo_t out{};
        out.name = section;
        out.port = GetIniUnsignedInt(section, "PORT", 0xFFFFFFFF);
        out.frameRate = GetIniUnsignedInt(section, "FPS", 0xFFFFFFFF);
        mapModOutputInfo[out.port] = out;
        if (++stored == outCnt)
            break;
    }

    mapObj[name] = this;
}

void Sys::LinkUpstream()
{
    for (auto &entry : mapModInputInfo) {
        stModInputInfo_t &in = entry.second;
        if (in.prev.name.empty())
            continue;
        CreateModule(in.prev.name);
        Sys *prev = FindObj(in.prev.name);
        // The [] lookup adds an output record when the feeder's own section did not list this
        // port.
        if (prev != nullptr)
            prev->mapModOutputInfo[in.prev.port].next.push_back({stModDesc.name, in.port,
                                                                 in.frameRate});
    }
    // Comes after the loop so that the feeders are already in vectObj.
    vectObj.push_back(this);
}

Sys *Sys::FindObj(const std::string &name)
{
    auto found = mapObj.find(name);
    return found == mapObj.end() ? nullptr : found->second;
}

// An unknown port is logged and stIn is left as the caller had it.
void Sys::GetInputPortInfo(unsigned int port, stModInputInfo_t &stIn)
{
    auto found = mapModInputInfo.find(port);
    if (found == mapModInputInfo.end()) {
        KES_ERR("Not found input port %d\n", port);
        return;
    }
    stIn = found->second;
}

// Replaces the whole record but not its key, so stIn.port should still equal port.
void Sys::UpdateInputPortInfo(unsigned int port, const stModInputInfo_t &stIn)
{
    auto found = mapModInputInfo.find(port);
    if (found == mapModInputInfo.end()) {
        KES_ERR("Not found input port %d\n", port);
        return;
    }
    found->second = stIn;
}

void Sys::DestroyObj()
{
    MutexGuard guard(graphLock);
    if (iniDict) {
        // Runs while the modules still exist, as they are deleted below.
        Sys_Exit();
        for (Sys *&module : vectObj) {
            module->mapModInputInfo.clear();
            module->mapModOutputInfo.clear();
            delete module;
            module = nullptr;
        }
        mapObj.clear();
        vectObj.clear();
        mapModType.clear();
        mapBindCap.clear();
        FreeIni();
    }
}
