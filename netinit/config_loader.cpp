#include "config_loader.h"

#include "board.h"
#include "cJSON.h"
#include "config_document.h"
#include "network_setup.h"
#include "segments.h"
#include "tool_run.h"

#include <cstdio>
#include <string>
#include <unistd.h>

const char kDeviceConfigPath[] = "/customer/device_config.ini";
const char kFactoryConfigPath[] = "/config/device_config.ini";

namespace {

// The file's text into the segment. A text that does not fit is left out whole
// rather than cut: a cut document is no document, and webconf must not edit one.
void LoadText(ConfigSegment *segment, const std::string &path)
{
    segment->text[0] = '\0';
    std::string text;
    if (!ReadConfigFile(path.c_str(), &text)) {
        printf("read %s failed.\n", kDeviceConfigPath);
        return;
    }
    if (ConfigSegmentStoreText(segment, text.data(), text.size()) != 0)
        printf("%s is too long for the config segment (%zu bytes).\n", kDeviceConfigPath,
               text.size());
}

} // namespace

int netinit_run(void)
{
    puts("ConfigLoader");
    ConfigSegment *segment = nullptr;
    int shmId = -1;
    int rc = ConfigSegmentCreate(&segment, &shmId);
    if (rc != 0)
        return rc;

    std::string path = BoardPath(kDeviceConfigPath);
    if (access(path.c_str(), F_OK) != 0) {
        puts("The current config file does not exist.");
        RunToolQuietly({"cp", BoardPath(kFactoryConfigPath), path});
    }
    puts("debug 1");
    parse_file(path.c_str());

    LoadText(segment, path);
    printf("debug 2, refile=%s\n", segment->text);
    segment->changed = 0;
    segment->attachAddress = SegmentWord(segment);
    segment->shmId = shmId;

    puts("debug 3");
    cJSON *doc = cJSON_Parse(segment->text);
    segment->document = SegmentWord(doc);
    setup_network_info(cJSON_GetObjectItemCaseSensitive(doc, "netinfo"));
    cJSON_Delete(doc);

    if (ConfigSegmentDetach(segment) != 0)
        return -3;
    puts("Load Config.");
    return 0;
}
