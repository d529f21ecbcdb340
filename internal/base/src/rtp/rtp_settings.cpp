/*
 * Fills the module's settings from its section of the configuration and its ports from the port
 * file, then reports the result on the console. Neither function returns a status, so a caller
 * learns of missing keys or default ports only from the values.
 */
#include "rtp_settings.h"

#include <cstdio>

#include "sys.h"

namespace {

// The keys are mandatory: the default -1 marks a missing one, which the 8-bit
// setting then holds as 255, that is "on".
uint8_t Key(const std::string &section, const char *key)
{
    // The cast keeps the value modulo 256: -1 becomes 255, and 300 would become 44.
    return static_cast<uint8_t>(Sys::GetIniInt(section, key, -1));
}

}  // namespace

void RtpReadSettings(const std::string &section, stRtpSettings_t *settings)
{
    settings->keepAlive = Key(section, "KEEP_AlIVE");
    settings->keepAliveIdle = Key(section, "KEEP_AlIVE_IDLE");
    settings->keepAliveIntv = Key(section, "KEEP_AlIVE_INTV");
    settings->playSend = Key(section, "PLAY_SEND");
    settings->saveVideo = Key(section, "SAVE_VIDEO");
    settings->debugRtp = Key(section, "DEBUG_RTP");
    printf("file(%s),func(%s),line[%d],CHECK_KEEP_AlIVE= %d,RTP_PLAY_SEND=%d\n", __FILE__,
           "LoadDb", __LINE__, settings->keepAlive, settings->playSend);
}

void RtpLoadPorts(stMediaPortConfig_t *ports)
{
    // 0 ends the call silently; otherwise the ports printed are those the call left in the
    // structure.
    if (get_dev_port_config_init(ports) == 0)
        return;
    printf("get dev port default: server %d-%d-%d-%d,client %d-%d-%d-%d\n",
           ports->serverVideoRtpPort, ports->serverVideoRtcpPort, ports->serverAudioRtpPort,
           ports->serverAudioRtcpPort, ports->clientVideoRtpPort, ports->clientVideoRtcpPort,
           ports->clientAudioRtpPort, ports->clientAudioRtcpPort);
}
