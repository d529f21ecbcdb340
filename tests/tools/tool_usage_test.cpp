// Every tool answers its command line the same way: -h or --help prints the usage
// ("usage: TOOL ...") on standard output and succeeds; a word the tool does not take
// is named in one line "TOOL: ...", followed by the usage, on standard error, with
// exit status 2. Nothing here needs a box root, root or a network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_command.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The table row ties the name a tool prints about itself to the program to run; both tests below
// go through it.
struct Tool {
    // Must match what the tool prints, since the expected "usage: NAME " is built from it; it is
    // also the key that the wrong-command-line cases look up.
    const char *name;
    const char *path;
};

// A row added here gets the help test at once, but its wrong command lines are tested only after
// rows for it are added to cases.
const Tool kTools[] = {
    {"hdmi_source", KES_TOOL_HDMI_SOURCE},
    {"sim_stream", KES_TOOL_SIM_STREAM},
    {"stream_view", KES_TOOL_STREAM_VIEW},
    {"rtp_replay", KES_TOOL_RTP_REPLAY},
    {"stamp_source", KES_TOOL_STAMP_SOURCE},
    {"make_stored_stream", KES_TOOL_MAKE_STORED_STREAM},
    {"boxsim", KES_TOOL_BOXSIM},
    {"finder", KES_TOOL_FINDER},
    {"boa", KES_TOOL_BOA},
    {"testlan", KES_TOOL_TESTLAN},
    {"loaded_run", KES_TOOL_LOADED_RUN},
    {"boot", KES_TOOL_BOX_VM_BOOT},
};

// Runs the tool without a box root; *out gets standard output, *err standard error.
int RunTool(const char *path, const std::vector<std::string> &words, std::string *out, std::string *err) {
    // Redirections apply left to right: standard error first takes over the captured output, then
    // standard output is discarded. Swapped, both would go to /dev/null. The second "sh" fills $0,
    // so "$@" starts at env, and each word reaches the tool unsplit, even an empty one or one with
    // spaces.
    std::vector<std::string> argv = {"sh", "-c", "\"$@\" 2>&1 1>/dev/null", "sh", "env", "-u", "BOX_ROOT", path};
    argv.insert(argv.end(), words.begin(), words.end());
    // This run only collects standard error; its status is not looked at.
    kes::test::RunCommand(argv, err);
    // Index 2 is the script after "sh" and "-c". Replacing just that repeats the same command with
    // the other stream kept, so the tool runs twice per call and anything it does happens twice.
    argv[2] = "\"$@\" 2>/dev/null";
    // The shell ends with the status of its last command, so the tool's own exit status comes back
    // through env and sh.
    return kes::test::RunCommand(argv, out);
}

TEST(ToolUsage, HelpPrintsTheUsageAndSucceeds) {
    for (const Tool &tool : kTools) {
        for (const char *help : {"-h", "--help"}) {
            std::string out, err;
            EXPECT_EQ(RunTool(tool.path, {help}, &out, &err), 0) << tool.name << " " << help;
            // The space after the name keeps a longer name with the same beginning from matching,
            // and demands that something follows the name.
            EXPECT_THAT(out, StartsWith(std::string("usage: ") + tool.name + " ")) << tool.name << " " << help;
            EXPECT_EQ(err, "") << tool.name << " " << help;
        }
    }
}

TEST(ToolUsage, AWrongCommandLineIsNamedBeforeTheUsage) {
    struct Case {
        // Has to equal a name in kTools, or the lookup below ends the test.
        const char *tool;
        // The arguments alone, without the tool's name; an empty list runs the tool bare.
        std::vector<std::string> words;
        // Given whole but without its newline, which the check adds.
        const char *says;  // the first line of standard error
    };
    // Most rows keep the other words acceptable, so one fault decides the message: 640x361 lies
    // within 32x28 to 4096x4096 and fails only for its odd height, and -N 1 is just below the
    // lowest value, 2.
    const Case cases[] = {
        {"hdmi_source", {}, "hdmi_source: no command"},
        {"hdmi_source", {"frobnicate"}, "hdmi_source: unknown command 'frobnicate'"},
        {"hdmi_source", {"-r"}, "hdmi_source: '-r' needs a directory"},
        {"hdmi_source", {"show", "all"}, "hdmi_source: 'show' takes nothing more, not 'all'"},
        {"hdmi_source", {"plug", "1920x1080"}, "hdmi_source: bad mode '1920x1080' (want WxH@FPS)"},
        {"sim_stream", {"--out", "x", "--colour", "red"}, "sim_stream: unknown option '--colour'"},
        {"sim_stream", {"--out", "x", "--fps", "fast"}, "sim_stream: bad value 'fast' for --fps"},
        {"sim_stream", {"--out", "x", "--input-format", "yuyv"}, "sim_stream: --input-format yuyv needs --hdmi"},
        {"sim_stream", {"--out"}, "sim_stream: '--out' needs a value"},
        {"sim_stream", {"--fps", "30"}, "sim_stream: --out FILE is needed"},
        {"stream_view", {}, "stream_view: no picture size"},
        {"stream_view", {"big"}, "stream_view: bad size 'big' (want WxH, at least 32x27)"},
        {"stream_view", {"64x48", "--loud"}, "stream_view: unknown option '--loud'"},
        {"rtp_replay", {"--to", "10.77.1.2:6254", "--colour", "red", "f.hevc"}, "rtp_replay: unknown option '--colour'"},
        {"rtp_replay", {"--to", "10.77.1.2", "f.hevc"}, "rtp_replay: bad value '10.77.1.2' for --to"},
        {"rtp_replay", {"f.hevc"}, "rtp_replay: --to IPV4:PORT is needed"},
        {"stamp_source", {"640x360", "30"}, "stamp_source: needs WxH, FPS and SECONDS"},
        {"stamp_source", {"640x361", "30", "5"}, "stamp_source: bad size '640x361' (want WxH, even, 32x28 to 4096x4096)"},
        {"stamp_source", {"640x360", "fast", "5"}, "stamp_source: bad frame rate 'fast' (1 to 240)"},
        {"rtp_replay", {"--to", "10.77.1.2:6254", "f.hevc", "g.hevc"}, "rtp_replay: one file only, not 'g.hevc' too"},
        {"make_stored_stream", {"--out", "x", "--colour", "red"}, "make_stored_stream: unknown option '--colour'"},
        {"make_stored_stream", {"--out", "x", "--text"}, "make_stored_stream: '--text' needs a value"},
        {"make_stored_stream", {"--out", "x"}, "make_stored_stream: --text TEXT is needed"},
        {"boxsim", {}, "boxsim: no command"},
        {"boxsim", {"dance"}, "boxsim: unknown command 'dance'"},
        {"boxsim", {"run", "--loud", "/tmp/r"}, "boxsim: unknown option '--loud'"},
        {"boxsim", {"run", "--boots", "many", "/tmp/r"}, "boxsim: bad value 'many' for --boots"},
        {"boxsim", {"run", "--port-file", "/nonexistent/ports.ini", "/tmp/r"}, "boxsim: bad value '/nonexistent/ports.ini' for --port-file"},
        {"boxsim", {"button", "/tmp/r", "forever"}, "boxsim: bad time 'forever' (0 to 60 seconds)"},
        {"finder", {"--loud"}, "finder: unknown option '--loud'"},
        {"finder", {"--port", "70000"}, "finder: bad value '70000' for --port"},
        {"finder", {"--seconds"}, "finder: '--seconds' needs a value"},
        {"finder", {"--once", "box"}, "finder: one word too many: 'box'"},
        {"boa", {"-p", "8080"}, "boa: unknown option '-p'"},
        {"boa", {"-c"}, "boa: '-c' needs a document directory"},
        {"testlan", {"sideways"}, "testlan: unknown command 'sideways'"},
        {"loaded_run", {"--loud"}, "loaded_run: unknown option '--loud'"},
        {"loaded_run", {"--seconds", "long"}, "loaded_run: bad value 'long' for --seconds"},
        {"loaded_run", {"--source"}, "loaded_run: '--source' needs a value"},
        {"boot", {"-x"}, "boot: unknown option '-x'"},
        {"boot", {"-k"}, "boot: '-k' needs a value"},
        {"boot", {"-k", "k", "-i", "i", "-l", "l", "-n", "lan"}, "boot: -H HOST is needed"},
        {"boot", {"-k", "k", "-i", "i", "-l", "l", "-n", "lan", "-H", "box", "-N", "1"}, "boot: bad value '1' for -N (want 2 to 254)"},
    };
    for (const Case &c : cases) {
        const Tool *tool = nullptr;
        // Goes through the whole table, keeping the pointer on rows that don't match; it stays
        // null if no name fits.
        for (const Tool &t : kTools)
            tool = std::string(t.name) == c.tool ? &t : tool;
        // ASSERT, not EXPECT, because tool is dereferenced below; a misspelt name stops the
        // remaining cases too.
        ASSERT_NE(tool, nullptr) << c.tool;
        // Rebuilds the command line as a label for failures, such as "finder --port 70000".
        std::string what = c.tool;
        for (const std::string &word : c.words)
            what += " " + word;
        std::string out, err;
        EXPECT_EQ(RunTool(tool->path, c.words, &out, &err), 2) << what;
        EXPECT_EQ(out, "") << what;
        // With the newline added, extra text at the end of the message fails the case.
        EXPECT_THAT(err, StartsWith(std::string(c.says) + "\n")) << what;
        // The leading newline puts the usage at the start of a later line; the newline ending the
        // message can serve, as in "boa: unknown option '-p'", newline, "usage: boa ".
        EXPECT_THAT(err, HasSubstr(std::string("\nusage: ") + c.tool + " ")) << what;
    }
}

}  // namespace
