// mediacast: the box's streaming program. It builds the media pipeline from the
// description named on its command line, streams the stored no-signal picture and
// lets the monitor thread switch to the live HDMI picture while a source is there.
// Runs until SIGINT or SIGTERM.
#include "board.h"
#include "debug_log.h"
#include "file.h"
#include "module_classes.h"
#include "module_table.h"
#include "rtp.h"
#include "segments.h"
#include "signal_monitor.h"
#include "sys.h"
#include "venc.h"
#include "version_stamp.h"
#include "vif.h"
#include "vpe.h"

#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const char kVersion[] = "SDK_004_0311_APP_QX_0A";
const char kVersionPattern[] = "SDK_004_0311_APP_QX_%02X";

volatile sig_atomic_t g_running = 1;
volatile sig_atomic_t g_signal = 0;

// The encoder's worker threads are made anew at every change of the source, and
// each would take a heap of its own and keep in it what it freed, so that the
// program grew with every change. Two heaps serve all threads, and blocks from
// 256 KiB on are mapped on their own and given back when freed (with a fixed
// threshold: the C library would raise it to the largest block freed and keep
// the next ones of that size in its heaps). The main thread, idle while the
// pipeline runs, gives the heaps' free pages back once a second.
void BoundHeaps(void)
{
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

// The log takes a lock that the interrupted thread may hold, so the handler only
// records the signal; the main loop reports it and closes the log.
void OnSignal(int sig)
{
    g_signal = sig;
    g_running = 0;
}

void Banner(void)
{
    printf("\n==========================================================\n");
    printf("==================kestrel customor master app start=================\n");
    LogWrite(2, "===================%s===================\n", kVersion);
    LogWrite(2, "==================data:%s,time:%s===================\n", __DATE__, __TIME__);
    printf("============================================================\n");
}

void Stamp(void)
{
    char code[3];
    if (VersionCode(kVersion, kVersionPattern, code) == 0)
        StampVersion('H', code);
}

HdcpStatusSegment *AttachHdcp(void)
{
    HdcpStatusSegment *segment = HdcpStatusSegmentAttach();
    if (segment) {
        segment->changed = 0;
        segment->status = 0;
    }
    return segment;
}

// The objects the monitor drives, looked up once the graph is built.
struct Pipeline {
    std::vector<Sys *> videoChain;
    std::vector<Sys *> fileChain;
    std::map<std::string, Sys *> excluded;
    Rtp *rtp = nullptr;
};

template <class T>
T *Find(const char *name)
{
    return dynamic_cast<T *>(Sys::FindObj(name));
}

bool AddVideo(Pipeline &pipe, Sys *obj, const char *name)
{
    if (!obj)
        return false;
    pipe.videoChain.push_back(obj);
    pipe.excluded[name] = obj;
    return true;
}

// false after the message of the first missing object.
bool LookUp(Pipeline &pipe)
{
    if (!AddVideo(pipe, Find<Vif>("VIF_CH0_DEV0"), "VIF_CH0_DEV0")) {
        LogWrite(4, "Obj error!\n");
        return false;
    }
    const char *name = "VPE_CH0_DEV0";
    bool found = AddVideo(pipe, Find<Vpe>(name), name);
    if (found) {
        name = "VENC_CH0_DEV0";
        found = AddVideo(pipe, Find<Venc>(name), name);
    }
    if (found) {
        name = "FILE";
        File *file = Find<File>(name);
        found = file != nullptr;
        if (found)
            pipe.fileChain.push_back(file);
    }
    if (found) {
        name = "RTP";
        pipe.rtp = Find<Rtp>(name);
        found = pipe.rtp != nullptr;
    }
    if (!found)
        LogWrite(4, "%s: Obj error!\n", name);
    return found;
}

} // namespace

int main(int argc, char *argv[])
{
    BoundHeaps();
    if (BoardEnter("mediacast") != 0)
        return 1;
    LogFileOpen(LogProgram::Mediacast);
    Banner();
    Stamp();
    if (argc < 2) {
        const char *slash = strrchr(argv[0], '/');
        printf("Usage: ./%s xxx_ini_path\n", slash ? slash + 1 : argv[0]);
        return 255;
    }

    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    HdcpStatusSegment *hdcp = AttachHdcp();
    MediacastSetHdcpSegment(hdcp);
    if (argc > 3) {
        uint8_t fixed = static_cast<uint8_t>(atoi(argv[3]));
        LogWrite(2, "on res 1080p flg=%d\n", fixed);
        MediacastSetFixedRes(fixed);
    }

    RegisterModuleClasses();
    Sys::CreateObj(argv[1], ModuleTypeWords());
    Pipeline pipe;
    if (!LookUp(pipe)) {
        Sys::DestroyObj();
        return 255;
    }
    Sys::Begin(pipe.excluded);
    MediacastStartMonitor(&pipe.videoChain, &pipe.fileChain, pipe.rtp);

    while (g_running) {
        sleep(1);
        malloc_trim(0);  // see BoundHeaps
    }
    LogWrite(2, "get signal is %d,so deinit and destyoy obj!!!!\n\n", static_cast<int>(g_signal));
    LogFileClose();

    MediacastStopMonitor();
    MediacastSetHdcpSegment(nullptr);
    if (hdcp)
        SegmentDetach(hdcp);
    Sys::End(pipe.excluded);
    Sys::DestroyObj();
    return 0;
}
