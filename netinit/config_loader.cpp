#include "config_loader.h"

#include "board.h"
#include "cJSON.h"
#include "config_document.h"
#include "device_config.h"
#include "file_replace.h"
#include "network_setup.h"
#include "segments.h"
#include "tool_run.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

const char kBadConfigPath[] = "/customer/device_config.ini.bad";

// A file that is there but cannot be used (empty or cut short by a power cut, not
// JSON) is treated as a missing one, so that the box still comes up on the network:
// it is kept beside for diagnosis and the factory copy takes its place. Returns the
// file to load: path, or the factory copy itself when it could not be put there.
std::string ReplaceUnusable(const std::string &path)
{
    if (access(path.c_str(), F_OK) != 0)
        return path;  // no file at all, and no factory copy either
    std::string text;
    std::string why;
    const char *problem = ReadConfigFile(path.c_str(), &text) ? ConfigTextUnusable(text, &why) : "it cannot be read";
    if (problem == nullptr)
        return path;
    std::string factory;
    if (!ReadConfigFile(BoardPath(kFactoryConfigFile).c_str(), &factory)) {
        printf("%s is not usable (%s), and there is no %s to boot with.\n", kDeviceConfigFile, problem,
               kFactoryConfigFile);
        return path;
    }
    bool kept = ReplaceFile(BoardPath(kBadConfigPath), text.data(), text.size()) == 0;
    bool replaced = DeviceConfigWrite(factory.data(), factory.size()) == 0;
    printf("%s is not usable (%s)%s%s; booting with %s%s.\n", kDeviceConfigFile, problem,
           kept ? ": kept as " : "", kept ? kBadConfigPath : "", kFactoryConfigFile,
           replaced ? ", copied in its place" : " (it could not be copied in its place)");
    return replaced ? path : BoardPath(kFactoryConfigFile);
}

// The file's text into the segment. A text that does not fit is left out whole
// rather than cut: a cut document is no document, and webconf must not edit one.
void LoadText(ConfigSegment *segment, const std::string &path)
{
    segment->text[0] = '\0';
    std::string text;
    if (!ReadConfigFile(path.c_str(), &text)) {
        printf("read %s failed.\n", kDeviceConfigFile);
        return;
    }
    if (ConfigSegmentStoreText(segment, text.data(), text.size()) != 0)
        printf("%s is too long for the config segment (%zu bytes).\n", kDeviceConfigFile,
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

    std::string path = BoardPath(kDeviceConfigFile);
    if (access(path.c_str(), F_OK) != 0) {
        puts("The current config file does not exist.");
        DeviceConfigCopyFrom(kFactoryConfigFile);
    }
    const std::string loaded = ReplaceUnusable(path);
    puts("debug 1");
    parse_file(loaded.c_str());

    LoadText(segment, loaded);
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
