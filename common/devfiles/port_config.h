// The port file "customer/dev_port_config.ini": the ports of mediacast's media
// streams and of linkagent's control and infrared sockets.
//
// A JSON document shorter than 1024 bytes with one object "dev_config" whose members
// are texts. The path is relative so that it resolves inside the box root, where the
// programs run. No program writes the file.
#pragma once

#include <cstdint>

// What mediacast takes from the file. Server ports are the local ports of the RTP
// sessions; client ports are where the packets go.
struct stMediaPortConfig_t {
    uint8_t mediaAgreement;   // "media_agreement": media transport selection
    int serverVideoRtpPort;   // "server_port" A--B: A and A+1 ...
    int serverVideoRtcpPort;
    int serverAudioRtpPort;   // ... B-1 and B
    int serverAudioRtcpPort;
    int clientVideoRtpPort;   // "client_port" C--D: C and C+1 ...
    int clientVideoRtcpPort;
    int clientAudioRtpPort;   // ... D-1 and D
    int clientAudioRtcpPort;
};

// What linkagent takes from the file.
struct stLinkPortConfig_t {
    int heartLocalPort;  // "heart_port" E--F: E, the broadcast control socket's port
    int heartDestPort;   // F, where control messages go
    int insPort;         // "ins_port": the infrared relay's UDP port
};

// The readers, one per program. Each fills the whole record: with the file's values
// where they are usable and with the program's defaults for every value the file
// lacks or spoils. Returns 0 when the file was read and parsed, -1 when it was
// missing, unreadable, 1024 bytes or more, or not JSON (the record then holds the
// defaults alone).
int get_dev_port_config_init(stMediaPortConfig_t *ports);
int get_dev_port_config_init(stLinkPortConfig_t *ports);
