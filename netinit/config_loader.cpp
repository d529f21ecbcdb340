#include "config_loader.h"

#include "board.h"
#include "boot_network.h"
#include "boot_note.h"
#include "cJSON.h"
#include "config_document.h"
#include "file_replace.h"
#include "segments.h"
#include "tool_run.h"

#include <cstdio>
#include <string>
#include <unistd.h>

const char kDeviceConfigPath[] = "/customer/device_config.ini";
const char kFactoryConfigPath[] = "/config/device_config.ini";
const char kBadConfigPath[] = "/customer/device_config.ini.bad";

namespace {

// The unusable files set aside: the last one at kBadConfigPath, the ones before it
// numbered from 1 (the newest) up; the oldest goes when a new one comes.
constexpr int kEarlierBadFiles = 3;

std::string EarlierBadFile(int number)
{
    return BoardPath(kBadConfigPath) + "." + std::to_string(number);
}

// Moves the kept files one number up, so that kBadConfigPath is free for a new one.
void ShiftBadFiles()
{
    for (int number = kEarlierBadFiles; number >= 1; number--) {
        const std::string from = number > 1 ? EarlierBadFile(number - 1) : BoardPath(kBadConfigPath);
        if (access(from.c_str(), F_OK) == 0)
            rename(from.c_str(), EarlierBadFile(number).c_str());
    }
}

// What an earlier save or set-aside killed half-way left on the flash.
void RemoveLeftovers()
{
    RemoveReplaceLeftovers(BoardPath(kDeviceConfigPath));
    RemoveReplaceLeftovers(BoardPath(kBadConfigPath));
}

// A file that is there but cannot be used (empty or cut short by a power cut, not
// JSON) is treated as a missing one, so that the box still comes up on the network:
// it is kept beside for diagnosis and the factory copy takes its place. Returns the
// file to load: path, or the factory copy itself when it could not be put there.
// note: kFactoryFile and why, when the factory copy is what boots.
std::string ReplaceUnusable(const std::string &path, stBootNote_t *note)
{
    if (access(path.c_str(), F_OK) != 0)
        return path;  // no file at all, and no factory copy either
    std::string text;
    std::string why;
    const char *problem = ReadConfigFile(path.c_str(), &text) ? ConfigTextUnusable(text, &why) : "it cannot be read";
    if (problem == nullptr)
        return path;
    std::string factory;
    if (!ReadConfigFile(BoardPath(kFactoryConfigPath).c_str(), &factory)) {
        printf("%s is not usable (%s), and there is no %s to boot with.\n", kDeviceConfigPath, problem,
               kFactoryConfigPath);
        return path;
    }
    ShiftBadFiles();
    bool kept = ReplaceFile(BoardPath(kBadConfigPath), text.data(), text.size()) == 0;
    bool replaced = ReplaceFile(path, factory.data(), factory.size()) == 0;
    printf("%s is not usable (%s)%s%s; booting with %s%s.\n", kDeviceConfigPath, problem,
           kept ? ": kept as " : "", kept ? kBadConfigPath : "", kFactoryConfigPath,
           replaced ? ", copied in its place" : " (it could not be copied in its place)");
    note->settings = BootSettings::kFactoryFile;
    note->why = std::string(kDeviceConfigPath) + " was not usable (" + problem + ")" +
                (kept ? std::string(": kept as ") + kBadConfigPath : "");
    return replaced ? path : BoardPath(kFactoryConfigPath);
}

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
    RemoveLeftovers();
    stBootNote_t note;
    if (access(path.c_str(), F_OK) != 0) {
        puts("The current config file does not exist.");
        RunToolQuietly({"cp", BoardPath(kFactoryConfigPath), path});
        note.settings = BootSettings::kFactoryFile;
        note.why = std::string(kDeviceConfigPath) + " was missing";
    }
    const std::string loaded = ReplaceUnusable(path, &note);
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
    SetUpEth0(cJSON_GetObjectItemCaseSensitive(doc, "netinfo"), &note);
    cJSON_Delete(doc);
    if (BootNoteWrite(note) != 0)
        puts("the note of this boot's network settings could not be written.");

    if (ConfigSegmentDetach(segment) != 0)
        return -3;
    puts("Load Config.");
    return 0;
}
