// Joining an input to the output that feeds it: by a hardware bind of the media
// library where both ends allow it, otherwise in software through a receiver.
#include "sys.h"

#include "kes_macros.h"
#include "mi.h"
#include "module_table.h"

namespace {

// The media library's address of one port: module, device and channel come from the description,
// the port number from the link.
MI_SYS_ChnPort_t ChnPort(const stModDesc_t &desc, unsigned int port)
{
    MI_SYS_ChnPort_t chnPort;
    chnPort.eModId = static_cast<MI_ModuleId_e>(desc.modId);
    chnPort.u32DevId = desc.devId;
    chnPort.u32ChnId = desc.chnId;
    chnPort.u32PortId = port;
    return chnPort;
}

}  // namespace

// CreateObj calls this before the modules are made; DestroyObj empties the map again.
void Sys::FillBindCapabilities()
{
    for (const stModuleRow_t &row : kModuleRows)
        mapBindCap[row.modId] = row.bindBits;
}

unsigned int Sys::BindCapability(int modId)
{
    auto found = mapBindCap.find(modId);
    // An unknown module has no capability bits, so ChooseSolution ends at SOLUTION_NONE for it.
    return found == mapBindCap.end() ? 0 : found->second;
}

Sys::BindSolution Sys::ChooseSolution(int modId, int preModId)
{
    unsigned int cur = BindCapability(modId);
    unsigned int pre = BindCapability(preModId);
    // This module's input side is matched with the feeder's output side. Hardware is tried first:
    // an input with both bits fed by an output with BIND_SW_OUT alone falls through to software.
    if ((cur & BIND_HW_IN) && (pre & BIND_HW_OUT))
        return SOLUTION_HW;
    if ((cur & BIND_SW_IN) && (pre & BIND_SW_OUT))
        return SOLUTION_SW;
    return SOLUTION_NONE;
}

// Prints both ends of an input; a macro, so that the console tags name BindBlock
// and UnBindBlock.
#define PRINT_BIND_ENDS(verb, stIn, stPreDesc)                                             \
    do {                                                                                   \
        KES_INFO(verb "!! Cur %s modid %d chn %d dev %d port %d fps %d\n", (stIn).name.c_str(), \
                 stModDesc.modId, stModDesc.chnId, stModDesc.devId, (stIn).port,           \
                 (stIn).frameRate);                                                        \
        KES_INFO("Pre %s modid %d chn %d dev %d port %d fps %d\n", (stPreDesc).name.c_str(), \
                 (stPreDesc).modId, (stPreDesc).chnId, (stPreDesc).devId, (stIn).prev.port, \
                 (stIn).prev.frameRate);                                                   \
    } while (0)

// False when the feeder was never created, for example because its module type has no registered
// class; the caller then leaves the input as it is.
bool Sys::FeedingDesc(const stModInputInfo_t &stIn, stModDesc_t &stPreDesc)
{
    Sys *prev = FindObj(stIn.prev.name);
    if (prev == nullptr) {
        KES_ERR("Input %s: prev %s not created, left unbound!\n", stIn.name.c_str(),
                stIn.prev.name.c_str());
        return false;
    }
    stPreDesc = prev->stModDesc;
    return true;
}

void Sys::BindBlock(stModInputInfo_t &stIn)
{
    stModDesc_t stPreDesc;
    if (!FeedingDesc(stIn, stPreDesc))
        return;
    PRINT_BIND_ENDS("Bind", stIn, stPreDesc);
    BindSolution solution = ChooseSolution(stModDesc.modId, stPreDesc.modId);
    if (solution == SOLUTION_HW) {
        HwBindBlock(stIn, stPreDesc);
    } else if (solution == SOLUTION_SW) {
        SwBindBlock(stIn);
    } else {
        KES_INFO("Error bind solution!\n");
        KES_ASSERT(0);
    }
}

void Sys::UnBindBlock(stModInputInfo_t &stIn)
{
    stModDesc_t stPreDesc;
    if (!FeedingDesc(stIn, stPreDesc))
        return;
    PRINT_BIND_ENDS("UnBind", stIn, stPreDesc);
    // Chosen again from the same two module ids rather than remembered, so the capability map must
    // still hold what BindBlock saw.
    BindSolution solution = ChooseSolution(stModDesc.modId, stPreDesc.modId);
    if (solution == SOLUTION_HW) {
        HwUnBindBlock(stIn, stPreDesc);
    } else if (solution == SOLUTION_SW) {
        SwUnBindBlock(stIn);
    } else {
        KES_INFO("Error unbind solution!\n");
        KES_ASSERT(0);
    }
}

void Sys::SwBindBlock(stModInputInfo_t &stIn)
{
    // this comes back as the user pointer of DataReceiver, so the module must live until
    // SwUnBindBlock has destroyed the receiver.
    CreateReceiver(stIn.port, DataReceiver, this);
    StartReceiver(stIn.port);
}

void Sys::SwUnBindBlock(stModInputInfo_t &stIn)
{
    // The reverse of SwBindBlock: the receiver is stopped before it is destroyed.
    StopReceiver(stIn.port);
    DestroyReceiver(stIn.port);
}

void Sys::HwBindBlock(stModInputInfo_t &stIn, stModDesc_t &stPreDesc)
{
    // The feeder's output is the source, this input the destination; the two frame rates below
    // follow the same order.
    MI_SYS_ChnPort_t src = ChnPort(stPreDesc, stIn.prev.port);
    MI_SYS_ChnPort_t dst = ChnPort(stModDesc, stIn.port);
    MiSysBindPorts(&src, &dst, stIn.prev.frameRate, stIn.frameRate, stIn.bindType,
                   stIn.bindParam);
}

void Sys::HwUnBindBlock(stModInputInfo_t &stIn, stModDesc_t &stPreDesc)
{
    // Both ends are rebuilt from the same fields as in HwBindBlock, so they name the pair that was
    // bound.
    MI_SYS_ChnPort_t src = ChnPort(stPreDesc, stIn.prev.port);
    MI_SYS_ChnPort_t dst = ChnPort(stModDesc, stIn.port);
    MiSysUnbindPorts(&src, &dst);
}
