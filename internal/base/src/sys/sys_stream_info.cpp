// The stream description an input receives: the one of the output that feeds it.
#include "sys.h"

#include "kes_macros.h"

bool Sys::FindStreamFeed(unsigned int port, stModInputInfo_t *&in, Sys *&prev)
{
    auto found = mapModInputInfo.find(port);
    if (found == mapModInputInfo.end()) {
        KES_ERR("Input port %d not found!!!\n", port);
        return false;
    }
    in = &found->second;
    prev = FindObj(in->prev.name);
    if (prev == nullptr) {
        KES_ERR("Prev class is null!\n");
        return false;
    }
    return true;
}

// Copies the description held by the feeding output. On failure stStreamInfo is left as it was, so
// a caller that presets it, as Venc::ResetOut does with zeros, keeps its own values.
int Sys::GetInputStreamInfo(unsigned int port, stStreamInfo_t &stStreamInfo)
{
    stModInputInfo_t *in;
    Sys *prev;
    if (!FindStreamFeed(port, in, prev))
        return -1;
    auto out = prev->mapModOutputInfo.find(in->prev.port);
    if (out == prev->mapModOutputInfo.end()) {
        KES_ERR("Output port %d not found!!!\n", in->prev.port);
        return -1;
    }
    stStreamInfo = out->second.streamInfo;
    return 0;
}

int Sys::UpdateInputStreamInfo(unsigned int port, stStreamInfo_t &stStreamInfo)
{
    stModInputInfo_t *in;
    Sys *prev;
    if (!FindStreamFeed(port, in, prev))
        return -1;
    // The link is taken down first, so the source is reset while it does not feed this input.
    UnBindBlock(*in);
    auto out = prev->mapModOutputInfo.find(in->prev.port);
    if (out == prev->mapModOutputInfo.end()) {
        KES_ERR("Output port %d not found!!!\n", in->prev.port);
        return -1;
    }
    // May travel further upstream, as a module's ResetOut can update its own input in turn. The
    // new description is stored after the reset, so during it GetInputStreamInfo on this input
    // still reports the old one.
    prev->ResetOut(in->prev.port, stStreamInfo);
    out->second.streamInfo = stStreamInfo;
    BindBlock(*in);
    return 0;
}
