#include "port_config.h"

#include "cJSON.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kPortFile[] = "customer/dev_port_config.ini";
// The readers take the file in one read of this size; a file that fills it is not a
// port file.
const size_t kPortFileMax = 1024;

const int kPortMin = 1;
const int kPortMax = 65535;

// The document of the port file, or null after printing why it cannot be used. The
// texts name the readers, which share this part.
cJSON *LoadPortFile(void)
{
    static const char func[] = "get_dev_port_config_init";
    int fd = open(kPortFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        printf("func(%s),line[%d],open dev port config.ini is failed\n", func, __LINE__);
        return nullptr;
    }
    char text[kPortFileMax + 1] = {0};
    ssize_t n = read(fd, text, kPortFileMax);
    close(fd);
    if (n <= 0 || static_cast<size_t>(n) >= kPortFileMax) {
        printf("func(%s),line[%d],read config.ini is failed\n", func, __LINE__);
        return nullptr;
    }
    cJSON *doc = cJSON_Parse(text);
    if (doc == nullptr)
        printf("func(%s),line[%d],cjson pares is failed\n", func, __LINE__);
    return doc;
}

// The text of a member of "dev_config", or null when it is missing or not a text.
const char *Member(const cJSON *doc, const char *name)
{
    const cJSON *config = cJSON_GetObjectItemCaseSensitive(doc, "dev_config");
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(config, name);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// A decimal text as atoi reads it, without atoi's undefined overflow.
long Decimal(const char *text)
{
    return strtol(text, nullptr, 10);
}

bool IsPort(long value)
{
    return value >= kPortMin && value <= kPortMax;
}

// Sets port from a decimal text when it names a port; else leaves the default.
void TakePort(const char *text, int *port)
{
    if (text != nullptr && IsPort(Decimal(text)))
        *port = static_cast<int>(Decimal(text));
}

// Reads an "A--B" text; each number that is usable replaces its default. With
// pairs, A is the first and B the second port of a pair, so A+1 and B-1 must be
// ports too.
void TakeRange(const char *text, int *first, int *second, bool pairs)
{
    int a = 0;
    int b = 0;
    int matched = text != nullptr ? sscanf(text, "%d--%d", &a, &b) : 0;
    long next = pairs ? 1 : 0;
    if (matched >= 1 && IsPort(a) && IsPort(a + next))
        *first = a;
    if (matched == 2 && IsPort(b) && IsPort(b - next))
        *second = b;
}

} // namespace

int get_dev_port_config_init(stMediaPortConfig_t *ports)
{
    int serverA = 6252;
    int serverB = 6257;
    int clientC = 6254;
    int clientD = 6259;
    ports->mediaAgreement = 2;

    cJSON *doc = LoadPortFile();
    if (doc != nullptr) {
        const char *agreement = Member(doc, "media_agreement");
        if (agreement != nullptr)
            ports->mediaAgreement = static_cast<uint8_t>(Decimal(agreement));
        TakeRange(Member(doc, "server_port"), &serverA, &serverB, true);
        TakeRange(Member(doc, "client_port"), &clientC, &clientD, true);
    }
    ports->serverVideoRtpPort = serverA;
    ports->serverVideoRtcpPort = serverA + 1;
    ports->serverAudioRtpPort = serverB - 1;
    ports->serverAudioRtcpPort = serverB;
    ports->clientVideoRtpPort = clientC;
    ports->clientVideoRtcpPort = clientC + 1;
    ports->clientAudioRtpPort = clientD - 1;
    ports->clientAudioRtcpPort = clientD;
    if (doc == nullptr)
        return -1;

    printf("func(%s),line[%d],cjson pares agreement=%d\n", __func__, __LINE__,
           ports->mediaAgreement);
    printf("func(%s),line[%d],cjson pares server_video_port=%d,%d. server_audio_port=%d,%d\n",
           __func__, __LINE__, ports->serverVideoRtpPort, ports->serverVideoRtcpPort,
           ports->serverAudioRtpPort, ports->serverAudioRtcpPort);
    printf("func(%s),line[%d],cjson pares client_video_port=%d,%d. client_audio_port=%d,%d\n",
           __func__, __LINE__, ports->clientVideoRtpPort, ports->clientVideoRtcpPort,
           ports->clientAudioRtpPort, ports->clientAudioRtcpPort);
    cJSON_Delete(doc);
    return 0;
}

int get_dev_port_config_init(stLinkPortConfig_t *ports)
{
    ports->heartLocalPort = 2020;
    ports->heartDestPort = 2021;
    ports->insPort = 4321;

    cJSON *doc = LoadPortFile();
    if (doc == nullptr)
        return -1;
    TakeRange(Member(doc, "heart_port"), &ports->heartLocalPort, &ports->heartDestPort,
              false);
    TakePort(Member(doc, "ins_port"), &ports->insPort);
    printf("func(%s),line[%d],cjson pares heart_port=%d,%d\n", __func__, __LINE__,
           ports->heartLocalPort, ports->heartDestPort);
    printf("func(%s),line[%d],cjson pares ins_port=%d\n", __func__, __LINE__, ports->insPort);
    cJSON_Delete(doc);
    return 0;
}
