/*
 * Brings up a video chain from a simulated HDMI source to an encoder channel and takes it down
 * again. Start writes the control file that describes the source, sets up bridge, capture and
 * processing in that order, and binds them last. Stop works backwards from what Start stored: the
 * control path says whether there is anything to undo, the bind flag whether to unbind, and the
 * private root whether to remove a directory.
 */
#include "hdmi_chain.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sim/front/hdmi_source.h"

namespace simstream {

namespace {

MI_SYS_ChnPort_t Port(MI_ModuleId_e mod, MI_U32 dev, MI_U32 chn, MI_U32 port) {
    MI_SYS_ChnPort_t p{};
    p.eModId = mod;
    p.u32DevId = dev;
    p.u32ChnId = chn;
    p.u32PortId = port;
    return p;
}

// Replaces the control file whole, as its readers expect.
bool WriteControl(const std::string &path, const std::string &text) {
    // The temporary file sits beside the target because rename cannot cross file systems. A reader
    // opening the path finds the old text or the new, never a half-written file.
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            return false;
    }
    return rename(temp.c_str(), path.c_str()) == 0;
}

// Returns from the enclosing function at the first failing call; what was already started stays up
// until Stop.
#define STEP(call)                   \
    do {                             \
        const MI_S32 rc_ = (call);   \
        if (rc_ != MI_SUCCESS)       \
            return rc_;              \
    } while (0)

}  // namespace

MI_S32 HdmiChain::Start(const HdmiSource &source, MI_U32 chn, int encWidth, int encHeight) {
    const MI_S32 failed = MI_DEF_ERR(MI_MODULE_ID_SYS, MI_ERR_LEVEL_ERROR, MI_ERR_FAILED);
    const char *root = getenv("BOX_ROOT");
    if (!root || !root[0]) {
        char tmpl[] = "/tmp/sim_stream_box.XXXXXX";
        if (!mkdtemp(tmpl))
            return failed;
        privateRoot_ = tmpl;
        // Set before the control path is asked for, since that path lies in the box root.
        setenv("BOX_ROOT", tmpl, 1);
    }
    controlPath_ = misim::HdmiSourceControlPath();
    // The result is ignored because the directory may already exist; if it is really missing,
    // opening the control file fails next.
    mkdir(std::filesystem::path(controlPath_).parent_path().c_str(), 0755);
    misim::HdmiSourceState state;
    state.connected = true;
    state.width = static_cast<MI_U16>(source.width);
    state.height = static_cast<MI_U16>(source.height);
    state.fps = static_cast<MI_U32>(source.fps);
    if (!source.yuvFile.empty()) {
        state.content = misim::HdmiContent::kYuvFile;
        // Made absolute so that the name in the control file does not depend on the reader's
        // working directory.
        state.yuvFile = std::filesystem::absolute(source.yuvFile).string();
        state.yuvFormat = source.yuvYuyv ? misim::YuvFileFormat::kYuyv : misim::YuvFileFormat::kNv12;
    }
    if (!WriteControl(controlPath_, misim::HdmiSourceFormat(state)))
        return failed;
    chn_ = chn;

    STEP(MiSnrSetPlaneMode(0, MI_FALSE));
    STEP(MiSnrSetRes(0, 0));
    STEP(MiSnrEnable(0));
    MI_VIF_DevAttr_t dev{};
    dev.eIntfMode = MI_SYS_INTF_MODE_MIPI;
    STEP(MiVifSetDevAttr(0, &dev));
    STEP(MiVifEnableDev(0));
    const MI_U16 w = state.width, h = state.height;
    MI_VIF_PortAttr_t port{};
    // Capture keeps the full source size. Scaling is left to the processing port: a 3840x2160
    // source for a 1920x1080 encoder is captured at 3840x2160 and halved each way there.
    port.stCapRect = MI_SYS_WindowRect_t{0, 0, w, h};
    port.stDestSize = MI_SYS_WindowSize_t{w, h};
    port.ePixFormat = MI_SYS_PIXEL_FRAME_YUV422_YUYV;
    port.u32FrameRate = MI_VIF_FRAMERATE_FULL;
    STEP(MiVifSetPortAttr(0, 0, &port));
    STEP(MiVifEnablePort(0, 0));

    MI_VPE_ChannelAttr_t vpe{};
    vpe.u16MaxW = w;
    vpe.u16MaxH = h;
    vpe.ePixFmt = MI_SYS_PIXEL_FRAME_YUV422_YUYV;
    STEP(MiVpeCreateChannel(0, &vpe));
    STEP(MiVpeStartChannel(0));
    MI_VPE_PortMode_t mode{static_cast<MI_U16>(encWidth), static_cast<MI_U16>(encHeight),
                           MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, MI_SYS_COMPRESS_MODE_NONE};
    STEP(MiVpeSetPortMode(0, 0, &mode));
    STEP(MiVpeEnablePort(0, 0));

    // The encoder's device number is needed for the bind and again in Stop, so it is kept in a
    // member.
    STEP(MiVencGetDeviceId(chn, &vencDev_));
    const MI_SYS_ChnPort_t vif = Port(MI_MODULE_ID_VIF, 0, 0, 0);
    const MI_SYS_ChnPort_t vpeIn = Port(MI_MODULE_ID_VPE, 0, 0, 0);
    const MI_SYS_ChnPort_t vpeOut = Port(MI_MODULE_ID_VPE, 0, 0, 0);
    const MI_SYS_ChnPort_t vencIn = Port(MI_MODULE_ID_VENC, vencDev_, chn, 0);
    const MI_U32 fps = static_cast<MI_U32>(source.fps);
    STEP(MiSysBindPorts(&vif, &vpeIn, fps, fps, MI_SYS_BIND_TYPE_FRAME_BASE, 0));
    // Set after the first bind, so that Stop also undoes that one when the second bind fails.
    bound_ = true;
    return MiSysBindPorts(&vpeOut, &vencIn, fps, fps, MI_SYS_BIND_TYPE_FRAME_BASE, 0);
}

void HdmiChain::Stop() {
    if (controlPath_.empty())
        return;
    if (bound_) {
        const MI_SYS_ChnPort_t vif = Port(MI_MODULE_ID_VIF, 0, 0, 0);
        const MI_SYS_ChnPort_t vpe = Port(MI_MODULE_ID_VPE, 0, 0, 0);
        const MI_SYS_ChnPort_t venc = Port(MI_MODULE_ID_VENC, vencDev_, chn_, 0);
        MiSysUnbindPorts(&vpe, &venc);
        MiSysUnbindPorts(&vif, &vpe);
        bound_ = false;
    }
    // These calls also run after a Start that failed halfway, when some stages were never enabled,
    // so their results are not looked at.
    MiVpeDisablePort(0, 0);
    MiVpeStopChannel(0);
    MiVpeDestroyChannel(0);
    MiVifDisablePort(0, 0);
    MiVifDisableDev(0);
    MiSnrDisable(0);
    unlink(controlPath_.c_str());
    // An empty path turns a second Stop, such as the destructor's, into a no-op.
    controlPath_.clear();
    if (!privateRoot_.empty()) {
        // With an error code remove_all reports file system errors without throwing, which matters
        // because the destructor comes through here.
        std::error_code ec;
        std::filesystem::remove_all(privateRoot_, ec);
        unsetenv("BOX_ROOT");
        privateRoot_.clear();
    }
}

}  // namespace simstream
