// Sys: the base of every media module and the framework that builds the pipeline
// from its description file.
//
// A module is one INI section. It has input and output ports; each input names the
// output that feeds it, and each output lists the inputs it feeds. Inputs are
// joined to their outputs either by a hardware bind of the media library or in
// software, where a sender thread on the output hands each frame to the receivers
// registered on it.
//
// Framework lifecycle: empty -> loaded (CreateObj) -> running (Begin) -> stopped
// (End) -> empty (DestroyObj). While running, the application starts and stops
// chains of modules itself (StartPipeline, StopPipeline) and moves inputs between
// sources (SwtichSrc). Lock order: the object-graph lock, then a destination
// module's lock, then a sender record's lock.
#pragma once

#include "kes_macros.h"
#include "sys_dataflow.h"
#include "sys_ports.h"
#include "tem.h"

#include <pthread.h>

#include <atomic>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

class IniDict;

class Sys {
public:
    // Creates one module of class T for a section: the module enters the object
    // map and the creation list and lives on after the factory is gone.
    template <class T>
    class SysChild {
    public:
        explicit SysChild(std::string &name)
        {
            T *pClass = new (std::nothrow) T();
            KES_ASSERT(pClass);
            static_cast<Sys *>(pClass)->InitModInfo(name);
        }
        virtual ~SysChild() {}
    };
    // Creates the module of one class for a section.
    typedef void (*ModuleFactory)(std::string &name);
    template <class T>
    static void MakeModule(std::string &name) { SysChild<T> child(name); }

    Sys();
    Sys(const Sys &) = delete;
    Sys &operator=(const Sys &) = delete;

    // The virtual operations, in slot order.
    virtual ~Sys();
    virtual void BindBlock(stModInputInfo_t &stIn);
    virtual void UnBindBlock(stModInputInfo_t &stIn);
    virtual void SwBindBlock(stModInputInfo_t &stIn);
    virtual void HwBindBlock(stModInputInfo_t &stIn, stModDesc_t &stPreDesc);
    virtual void SwUnBindBlock(stModInputInfo_t &stIn);
    virtual void HwUnBindBlock(stModInputInfo_t &stIn, stModDesc_t &stPreDesc);
    virtual void LoadDb() {}
    virtual void Init() = 0;
    virtual void Deinit() = 0;
    virtual void Start() {}
    virtual void Stop() {}
    virtual void OnFirstData(void *pData) { (void)pData; }
    virtual void ResetOut(unsigned int port, stStreamInfo_t &stStreamInfo)
    {
        (void)port;
        (void)stStreamInfo;
    }
    virtual int CreateSender(unsigned int port);
    virtual int DestroySender(unsigned int port);
    virtual int StartSender(unsigned int port);
    virtual int StopSender(unsigned int port);

    // ---- Object graph --------------------------------------------------------
    // Loads the description, creates every module under ROOT with its upstream
    // modules, loads their settings and initialises the media system.
    static void CreateObj(const std::string &iniPath, const std::map<std::string, int> &modTypes);
    static void DestroyObj();
    // Initialise, bind and start (stop, unbind and de-initialise) every module
    // except the excluded ones; inputs fed by an excluded module stay unbound.
    static void Begin(const std::map<std::string, Sys *> &excluded);
    static void End(const std::map<std::string, Sys *> &excluded);
    // The same for one chain, given from its first to its last module; the inputs
    // the last module feeds are bound and unbound with it.
    static void StartPipeline(std::vector<Sys *> *chain);
    static void StopPipeline(std::vector<Sys *> *chain);
    static Sys *FindObj(const std::string &name);
    static int GetModId(const std::string &name);
    static void CreateModule(const std::string &name);
    static void CreateConnection();
    static int Sys_Init();
    static int Sys_Exit();
    // The class CreateModule makes for a module id; ids without one create nothing.
    // The module classes are entered here before CreateObj.
    static void SetModuleClass(int modId, ModuleFactory factory);

    void GetInputPortInfo(unsigned int port, stModInputInfo_t &stIn);
    void UpdateInputPortInfo(unsigned int port, const stModInputInfo_t &stIn);
    const stModDesc_t &GetModDesc() const { return stModDesc; }

    // ---- Software data flow (called on the receiving module) -----------------
    int CreateReceiver(unsigned int port, ReceiverCallback callback, void *user);
    int StartReceiver(unsigned int port);
    int StopReceiver(unsigned int port);
    int DestroyReceiver(unsigned int port);
    int GetInputStreamInfo(unsigned int port, stStreamInfo_t &stStreamInfo);
    int UpdateInputStreamInfo(unsigned int port, stStreamInfo_t &stStreamInfo);

    // The monitor callback of every default sender thread; the buffer points at
    // the port's sender record.
    static void *SenderMonitor(ST_TEM_BUFFER stBuf);
    // The default receiver callback; user is the receiving module.
    static void DataReceiver(void *data, unsigned int size, void *user, unsigned char port);
    // Moves the destination's input from one output to another while data flows.
    static void SwtichSrc(Sys *currentSource, unsigned int currentOutPort, Sys *newSource,
                          unsigned int newOutPort, Sys *destination,
                          unsigned int destinationInPort);

    // ---- Settings of the pipeline description --------------------------------
    // Typed settings of the pipeline description, looked up as "section:key".
    // A missing key gives the default. With the default -1 (0xFFFFFFFF, null) the
    // key is mandatory: getting that value back prints "Get SECTION: ... error!".
    // Called before the description is loaded, they end the process.
    static int GetIniInt(std::string section, std::string key, int def);
    static unsigned int GetIniUnsignedInt(std::string section, std::string key,
                                          unsigned int def);
    // The text points into the dictionary and lives until it is freed.
    static const char *GetIniString(std::string section, std::string key,
                                    const char *def);

    // Loads the pipeline description at the box path into the dictionary, in place
    // of any loaded one; 0, or -1 when the file is unreadable (the reader says why,
    // and the dictionary stays as it was).
    static int LoadIni(const std::string &path);
    // Frees the dictionary; the accessors' texts are gone with it.
    static void FreeIni();

protected:
    // Opens the sender thread of an output port, named after the port's section,
    // with the port's sender record as its buffer: monitor called every periodMs
    // (0: continuously) once the thread is started.
    void OpenSenderThread(unsigned int port, unsigned int periodMs, TemMonitorFunc monitor);
    // Reads the module's section into its descriptor and ports and enters the
    // module into the object map.
    void InitModInfo(std::string &name);
    // Creates and links the modules that feed this one, then appends this one to
    // the creation list.
    void LinkUpstream();

    // For senders of their own (File): the first-data handling for every receiver
    // of a port, and the delivery of one record to its started receivers. Both take
    // the sender's lock.
    static void HandleFirstData(stSenderInfo_t &sender, void *data);
    static void DeliverData(stSenderInfo_t &sender, void *data, unsigned int size);

    std::map<unsigned int, stModInputInfo_t> mapModInputInfo;
    std::map<unsigned int, stModOutputInfo_t> mapModOutputInfo;
    stModDesc_t stModDesc;
    std::map<unsigned int, stSenderInfo_t> mapSenders;
    // Serialises source switches towards this module.
    pthread_mutex_t moduleLock;
    // Set while the module's chain is stopped; written under the object-graph lock,
    // read by sender threads without it.
    std::atomic<bool> paused;

private:
    // The first-data handling with the sender's lock held, and once per start of
    // the sender.
    static void FirstDataLocked(stSenderInfo_t &sender, void *data);
    static void FirstDataOnce(stSenderInfo_t &sender, stModOutputInfo_t &out, void *data);
    static void SendVencStream(stSenderInfo_t &sender);
    static void SendAiFrame(stSenderInfo_t &sender);
    static void SendVideoFrame(stSenderInfo_t &sender);
    // How an input joins the module feeding it, by their bind capabilities.
    enum BindSolution { SOLUTION_HW, SOLUTION_SW, SOLUTION_NONE };
    static BindSolution ChooseSolution(int modId, int preModId);
    // The descriptor of the module feeding an input; false, after saying so, when
    // that module does not exist (the input stays unbound).
    static bool FeedingDesc(const stModInputInfo_t &stIn, stModDesc_t &stPreDesc);
    // The input at a port and the module feeding it, or false after the message
    // that says which is missing (untaggedPrev: that of the module as plain text).
    bool FindFeed(unsigned int port, stModInputInfo_t *&in, Sys *&prev, bool untaggedPrev = false);
    int SetReceiverStarted(unsigned int port, bool start);
    // The sender record of the output feeding an input, or null.
    static stSenderInfo_t *SenderOf(stModInputInfo_t &in, Sys *prev);
    bool FindStreamFeed(unsigned int port, stModInputInfo_t *&in, Sys *&prev);
    static void FillBindCapabilities();
    static unsigned int BindCapability(int modId);
    // Calls op on every input of another module that the module's outputs feed.
    static void ForInputsFedBy(Sys *module, void (Sys::*op)(stModInputInfo_t &));

    // The loaded pipeline description, null until loaded. Written only while no
    // worker thread runs, so reads take no lock.
    static std::unique_ptr<IniDict> iniDict;
    static std::map<std::string, Sys *> mapObj;
    static std::map<std::string, int> mapModType;
    static std::map<int, unsigned int> mapBindCap;
    static std::vector<Sys *> vectObj;
    static std::map<int, ModuleFactory> mapModClass;
    static pthread_mutex_t graphLock;
};
