// hdmi_source: plugs, unplugs and changes the virtual HDMI source of a box
// root's simulated SoC by rewriting its control file (format: platform/mi/sim/
// hdmi_source.h). Running programs see the change within one monitor period.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/front/hdmi_source.h"
#include "usage.h"

namespace {

const char kUsage[] =
    "usage: hdmi_source [-r BOX_ROOT] COMMAND\n"
    "  show                        print the source as running programs see it\n"
    "  set KEY=VALUE...            change keys, keep the others\n"
    "  plug WxH@FPS [KEY=VALUE...] connect a source of that mode\n"
    "  unplug                      disconnect the source, keep its settings\n"
    "  remove                      delete the control file (no source)\n"
    "Keys: connected width height fps hdcp signal_format audio_rate audio_bits\n"
    "      audio_channels content yuv_file yuv_format fault_capture_stopped\n"
    "      fault_encoder_stalled fault_encoder_fps fault_sensor_fps100\n"
    "The box root comes from -r or BOX_ROOT.\n";

// The message goes through "%s", so a percent sign in a user's word is not taken for a format.
int UsageError(const std::string &what) {
    return kestool::UsageError("hdmi_source", kUsage, "%s", what.c_str());
}

// False only when the file cannot be opened; an empty file gives true and an empty text.
bool ReadFile(const std::string &path, std::string *text) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream all;
    all << file.rdbuf();
    *text = all.str();
    return true;
}

// The current state to change: the file's, or the defaults when there is none
// or it does not parse.
misim::HdmiSourceState Current(const std::string &path) {
    misim::HdmiSourceState state;
    std::string text;
    // A file that cannot be opened passes without a message, since a box root without a source has
    // none; only text that does not parse is reported.
    if (ReadFile(path, &text) && !misim::HdmiSourceParse(text, &state))
        fprintf(stderr, "hdmi_source: %s is malformed; starting from the defaults\n", path.c_str());
    return state;
}

// Applies KEY=VALUE assignments on top of state. Each one is checked alone
// first, so that the message names the one at fault.
bool Apply(const std::vector<std::string> &assignments, misim::HdmiSourceState *state) {
    // lines holds the latest whole "KEY=VALUE" line of each key, order the sequence in which keys
    // first came up. A repeated key thus appears once, with its last value: "fps=30 fps=60" leaves
    // fps=60.
    std::map<std::string, std::string> lines;
    std::vector<std::string> order;
    // Starting from the state in its text form lets the keys that are not assigned keep their
    // values through the final parse.
    std::istringstream current(misim::HdmiSourceFormat(*state));
    std::string line;
    while (std::getline(current, line)) {
        const std::string key = line.substr(0, line.find('='));
        order.push_back(key);
        lines[key] = line;
    }
    for (const std::string &assignment : assignments) {
        // A new probe for each assignment, thrown away after the check, so one assignment cannot
        // influence the test of the next.
        misim::HdmiSourceState probe;
        const size_t eq = assignment.find('=');
        // Without '=' this is the whole word; the test of eq below turns it down before any
        // parsing.
        const std::string key = assignment.substr(0, eq);
        // yuv content is checked with its file name when the whole is parsed.
        const std::string alone = key == "content" ? assignment + "\nyuv_file=x" : assignment;
        if (eq == std::string::npos || !misim::HdmiSourceParse(alone, &probe)) {
            fprintf(stderr, "hdmi_source: bad assignment '%s'\n", assignment.c_str());
            return false;
        }
        // A key that the formatted state did not list goes to the end.
        if (lines.find(key) == lines.end())
            order.push_back(key);
        lines[key] = assignment;
    }
    std::string text;
    for (const std::string &key : order)
        text += lines[key] + "\n";
    // Only this parse sees all keys at once, so conflicts between them show up here and not in the
    // single checks.
    if (!misim::HdmiSourceParse(text, state)) {
        fprintf(stderr, "hdmi_source: the settings do not fit together (content=yuv needs yuv_file)\n");
        return false;
    }
    return true;
}

// Replaces the control file whole: readers see the old state or the new one.
bool Write(const std::string &path, const misim::HdmiSourceState &state) {
    // A path without a slash gives dir equal to path, and no directory is made. Otherwise just the
    // last directory is made, not its parents; the result of mkdir is not needed, because a
    // directory that is still missing makes the fopen below fail.
    const std::string dir = path.substr(0, path.rfind('/'));
    if (dir != path)
        mkdir(dir.c_str(), 0755);
    // The process number keeps two runs from writing the same temporary file. It lies beside the
    // control file because rename replaces a file in one step only within a file system.
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    FILE *file = fopen(temp.c_str(), "w");
    if (file == nullptr) {
        fprintf(stderr, "hdmi_source: cannot write %s: %s\n", temp.c_str(), strerror(errno));
        return false;
    }
    const std::string text = misim::HdmiSourceFormat(state);
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first: it flushes the buffered text, so an error there stops the rename, and
    // the file is closed even after a short write. On any failure here the old control file stays
    // and the temporary one is removed.
    if (fclose(file) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "hdmi_source: cannot replace %s: %s\n", path.c_str(), strerror(errno));
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// "1920x1080@60" as width, height and fps assignments.
bool ModeAssignments(const std::string &mode, std::vector<std::string> *out) {
    unsigned w = 0, h = 0, fps = 0;
    char end = 0;
    // The extra %c catches trailing text: "1280x720@30" converts three fields and passes,
    // "1280x720@30p" converts four and "1280x720" two, and both are refused.
    if (sscanf(mode.c_str(), "%ux%u@%u%c", &w, &h, &fps, &end) != 3)
        return false;
    // The numbers are not checked for range here; as ordinary assignments they go through the same
    // checks in Apply as typed ones.
    out->push_back("width=" + std::to_string(w));
    out->push_back("height=" + std::to_string(h));
    out->push_back("fps=" + std::to_string(fps));
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (kestool::AsksForHelp(argc, argv))
        return kestool::PrintUsage(kUsage);
    int arg = 1;
    if (arg < argc && strcmp(argv[arg], "-r") == 0) {
        if (arg + 1 >= argc)
            return UsageError("'-r' needs a directory");
        // The 1 makes -r win over a BOX_ROOT that is already in the environment.
        setenv("BOX_ROOT", argv[arg + 1], 1);
        arg += 2;
    }
    if (arg >= argc)
        return UsageError("no command");
    const std::string command = argv[arg++];
    const std::vector<std::string> rest(argv + arg, argv + argc);

    // The command line first, so that a mistake is named before the box root is.
    std::vector<std::string> assignments;
    if (command == "show" || command == "remove" || command == "unplug") {
        if (!rest.empty())
            return UsageError("'" + command + "' takes nothing more, not '" + rest[0] + "'");
        // unplug is only an assignment, so size, rate and the other keys stay for a later "set
        // connected=1".
        if (command == "unplug")
            assignments.push_back("connected=0");
    } else if (command == "set") {
        if (rest.empty())
            return UsageError("'set' needs KEY=VALUE");
        assignments = rest;
    } else if (command == "plug") {
        if (rest.empty())
            return UsageError("'plug' needs a mode WxH@FPS");
        if (!ModeAssignments(rest[0], &assignments))
            return UsageError("bad mode '" + rest[0] + "' (want WxH@FPS)");
        assignments.push_back("connected=1");
        // Typed assignments follow those of the mode, and the last one wins in Apply: "plug
        // 1280x720@30 fps=25" ends with 25.
        assignments.insert(assignments.end(), rest.begin() + 1, rest.end());
    } else {
        return UsageError("unknown command '" + command + "'");
    }

    const char *root = getenv("BOX_ROOT");
    struct stat st;
    if (root == nullptr || root[0] == '\0' || stat(root, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "hdmi_source: no box root (give -r DIR or set BOX_ROOT to a directory)\n");
        return 2;
    }
    // The root is not passed as an argument; -r takes effect only through BOX_ROOT, which must be
    // set before this call.
    const std::string path = misim::HdmiSourceControlPath();
    if (command == "show") {
        // show goes through HdmiSourceLoad and not Current, and leaves the control file as it is.
        fputs(misim::HdmiSourceFormat(misim::HdmiSourceLoad(path)).c_str(), stdout);
        return 0;
    }
    if (command == "remove") {
        // A control file that is already gone counts as removed, so remove can be repeated.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            fprintf(stderr, "hdmi_source: cannot remove %s: %s\n", path.c_str(), strerror(errno));
            return 1;
        }
        return 0;
    }
    misim::HdmiSourceState state = Current(path);
    // Settings that are refused exit with 2 before anything is written; a control file that cannot
    // be written exits with 1.
    if (!Apply(assignments, &state))
        return 2;
    return Write(path, state) ? 0 : 1;
}
