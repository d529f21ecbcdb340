// Any port file gives each program usable ports; one that is 1024 bytes or more
// gives the defaults.
#include "port_config.h"

#include "fuzz_box_root.h"

#include <cstdint>

namespace {

bool IsPort(int p)
{
    return p >= 1 && p <= 65535;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MakeFuzzBoxRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The port file has a relative path, so the box root must be entered before it is written or
    // read.
    EnterFuzzBoxRoot();
    WriteBoxFile("customer/dev_port_config.ini", data, size);

    // Left unset on purpose: the loader has to fill each field even when it returns -1.
    stLinkPortConfig_t link;
    int rc = get_dev_port_config_init(&link);
    if (!IsPort(link.heartLocalPort) || !IsPort(link.heartDestPort) || !IsPort(link.insPort))
        __builtin_trap();
    // An empty file counts as a failed read too, so it must give -1 together with 2020, 2021 and
    // 4321.
    if ((size == 0 || size >= 1024) &&
        (rc != -1 || link.heartLocalPort != 2020 || link.heartDestPort != 2021 ||
         link.insPort != 4321))
        __builtin_trap();

    // The argument type selects the overload, which reads the same file again for the media ports.
    stMediaPortConfig_t media;
    rc = get_dev_port_config_init(&media);
    const int ports[] = {media.serverVideoRtpPort, media.serverVideoRtcpPort,
                         media.serverAudioRtpPort, media.serverAudioRtcpPort,
                         media.clientVideoRtpPort, media.clientVideoRtcpPort,
                         media.clientAudioRtpPort, media.clientAudioRtcpPort};
    for (int p : ports)
        if (!IsPort(p))
            __builtin_trap();
    // An RTCP port is its RTP port plus one. A first number of 65535 would need 65536, so it must
    // not be taken.
    if (media.serverVideoRtcpPort != media.serverVideoRtpPort + 1 ||
        media.clientAudioRtcpPort != media.clientAudioRtpPort + 1)
        __builtin_trap();
    if ((size == 0 || size >= 1024) && (rc != -1 || media.mediaAgreement != 2 ||
                                        media.serverVideoRtpPort != 6252))
        __builtin_trap();
    LeaveFuzzBoxRoot();
    return 0;
}
