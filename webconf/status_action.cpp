#include "status_action.h"

#include "board.h"
#include "boot_note.h"
#include "config_ops.h"
#include "distance_mode.h"
#include "net_values.h"
#include "network_mode.h"
#include "segments.h"
#include "stats_table.h"
#include "web_password.h"

#include "json_ptr.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

const char kSensorTable[] = "/proc/mi_modules/mi_sensor/mi_sensor0";
const char kVencTable[] = "/proc/mi_modules/mi_venc/mi_venc0";

std::string FirstLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The names of the threads of process pid.
std::vector<std::string> ThreadNames(const std::string &procDir, const std::string &pid)
{
    std::vector<std::string> names;
    const std::string tasks = procDir + "/" + pid + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return names;
    while (dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(FirstLine(tasks + "/" + entry->d_name + "/comm"));
    closedir(dir);
    return names;
}

const char *PictureName(Picture picture)
{
    switch (picture) {
    case Picture::kNoSignal:
        return "no_signal";
    case Picture::kUnsupported:
        return "unsupported";
    case Picture::kLive:
        return "live";
    case Picture::kNone:
        break;
    }
    return "none";
}

// A number of a statistics table; -1 when it shows none.
double TableNumber(const std::string &table, const char *word)
{
    const std::string text = TableValue(table, word);
    char *end = nullptr;
    double value = strtod(text.c_str(), &end);
    return text.empty() || *end != '\0' ? -1 : value;
}

void AddTableNumber(cJSON *to, const char *name, const std::string &table, const char *word)
{
    double value = TableNumber(table, word);
    if (value >= 0)
        cJSON_AddNumberToObject(to, name, value);
}

// The players' addresses from the client table, when mediacast has made it.
void AddPlayers(cJSON *to)
{
    cJSON *players = cJSON_AddArrayToObject(to, "players");
    const auto *table = static_cast<const ClientTableSegment *>(
        SegmentOpenReadOnly(CLIENT_SHM_KEY, sizeof(ClientTableSegment)));
    if (table == nullptr)
        return;
    int count = table->count < CLIENT_TABLE_MAX ? table->count : CLIENT_TABLE_MAX;
    for (int i = 0; i < count; i++) {
        in_addr address = {table->address[i]};
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &address, text, sizeof(text));
        cJSON_AddItemToArray(players, cJSON_CreateString(text));
    }
    SegmentDetach(table);
}

// The HDCP state that mediacast published with the last live picture; -1 before
// any. The change flag is linkagent's and stays as it is.
int PublishedHdcp()
{
    const auto *segment = static_cast<const HdcpStatusSegment *>(
        SegmentOpenReadOnly(HDCP_SHM_KEY, sizeof(HdcpStatusSegment)));
    if (segment == nullptr)
        return -1;
    int status = segment->status == 1 ? 1 : 0;
    SegmentDetach(segment);
    return status;
}

// The address eth0 takes at boot from a configuration text, judged by the rules
// netinit applies: the "ip" of "netinfo" when every network value passes; "" when
// one is refused or the text holds none.
std::string BootIp(const std::string &text)
{
    Json document(cJSON_Parse(text.c_str()));
    const cJSON *netinfo = cJSON_GetObjectItemCaseSensitive(document.get(), "netinfo");
    const char *values[NET_MEMBER_COUNT];
    for (int m = 0; m < NET_MEMBER_COUNT; m++)
        values[m] = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(netinfo, kNetMembers[m].name));
    for (int m = 0; m < NET_MEMBER_COUNT; m++)
        if (NetSettingCheck(NetMember(m), values) != nullptr)
            return "";
    return values[NET_IP];
}

std::string FileText(const char *boxPath)
{
    std::ifstream file(BoardPath(boxPath));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// What waits for the next boot: whether the configuration segment holds a change
// not yet saved, which the next save (any setting, or the reboot action) writes
// over whatever the file holds then, restored defaults included; and so the
// address eth0 takes after the reboot the page asks for, the segment's when a
// change waits, else the file's, and the factory copy's when netinit would refuse
// those.
struct NextBoot {
    bool unsaved = false;
    std::string ip;
};

NextBoot ReadNextBoot()
{
    NextBoot next;
    const auto *segment = static_cast<const ConfigSegment *>(
        SegmentOpenReadOnly(CONFIG_SHM_KEY, sizeof(ConfigSegment)));
    if (segment != nullptr) {
        next.unsaved = segment->changed != 0;
        if (next.unsaved)
            next.ip = BootIp(std::string(segment->text, strnlen(segment->text, sizeof(segment->text))));
        SegmentDetach(segment);
    }
    if (!next.unsaved)
        next.ip = BootIp(FileText("/customer/device_config.ini"));
    if (next.ip.empty())
        next.ip = BootIp(FileText("/config/device_config.ini"));
    return next;
}

// What netinit set eth0 up with at this boot, and why when it was not the stored
// configuration: the stored member it refused and its value, for the page to show
// beside the settings to mend. Left out when netinit has not run.
void AddBootSettings(cJSON *to)
{
    stBootNote_t note;
    if (!BootNoteRead(&note))
        return;
    cJSON *booted = cJSON_AddObjectToObject(to, "booted_with");
    cJSON_AddStringToObject(booted, "settings", BootSettingsName(note.settings));
    if (note.settings == BootSettings::kStored)
        return;
    cJSON_AddStringToObject(booted, "why", note.why.c_str());
    if (!note.member.empty()) {
        cJSON_AddStringToObject(booted, "member", note.member.c_str());
        cJSON_AddStringToObject(booted, "value", note.value.c_str());
    }
}

} // namespace

Picture SentPicture(const std::string &procDir)
{
    DIR *dir = opendir(procDir.c_str());
    if (dir == nullptr)
        return Picture::kNone;
    Picture picture = Picture::kNone;
    while (dirent *entry = readdir(dir)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            FirstLine(procDir + "/" + pid + "/comm") != "mediacast")
            continue;
        picture = Picture::kNoSignal;  // until a thread tells otherwise
        bool playing = false;
        for (const std::string &name : ThreadNames(procDir, pid)) {
            if (name == "VENC_OUT_0")
                picture = Picture::kLive;
            else if (name == "FILE_OUT_1" && picture != Picture::kLive)
                picture = Picture::kUnsupported;
            playing = playing || name == "VENC_OUT_0" || name == "FILE_OUT_0" || name == "FILE_OUT_1";
        }
        if (!playing)
            picture = Picture::kNone;
        break;
    }
    closedir(dir);
    return picture;
}

long BoxUptime(const std::string &procDir)
{
    double system = atof(FirstLine(procDir + "/uptime").c_str());
    // Field 22 of /proc/1/stat, after the name in parentheses: the start in ticks.
    const std::string stat = FirstLine(procDir + "/1/stat");
    size_t at = stat.rfind(')');
    if (at == std::string::npos)
        return static_cast<long>(system);
    std::istringstream fields(stat.substr(at + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; i++) {
    }
    double start = atof(field.c_str()) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return system > start ? static_cast<long>(system - start) : 0;
}

int network_get_status(const stQuery_t *)
{
    Json answer(cJSON_CreateObject());
    cJSON *status = cJSON_AddObjectToObject(answer.get(), "status");
    const Picture picture = SentPicture("/proc");
    cJSON_AddStringToObject(status, "picture", PictureName(picture));
    if (picture == Picture::kLive) {
        const std::string venc = ReadTable(kVencTable);
        AddTableNumber(status, "width", venc, "width");
        AddTableNumber(status, "height", venc, "height");
        AddTableNumber(status, "fps", venc, "Fps_1s");
        AddTableNumber(status, "kbps", venc, "kbps");
    }
    const std::string sensor = ReadTable(kSensorTable);
    AddTableNumber(status, "source_width", sensor, "width");
    AddTableNumber(status, "source_height", sensor, "height");
    cJSON_AddNumberToObject(status, "hdcp", PublishedHdcp());
    AddPlayers(status);
    cJSON_AddNumberToObject(status, "network_mode", CurrentNetworkMode());
    cJSON_AddNumberToObject(status, "long_distance", ReadDistanceMode());
    char version[64];
    get_version_text(version, sizeof(version));
    cJSON_AddStringToObject(status, "dev_version", Unquoted(version).c_str());
    cJSON_AddNumberToObject(status, "uptime", static_cast<double>(BoxUptime("/proc")));
    const NextBoot next = ReadNextBoot();
    cJSON_AddBoolToObject(status, "unsaved", next.unsaved);
    cJSON_AddStringToObject(status, "boot_ip", next.ip.c_str());
    cJSON_AddBoolToObject(status, "web_password", WebPasswordIsSet());
    AddBootSettings(status);
    JsonText text(cJSON_PrintUnformatted(answer.get()));
    if (text != nullptr)
        fputs(text.get(), stdout);
    return 1;
}
