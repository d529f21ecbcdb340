/*
 * Drives the debug log of the two box programs through its open, write, append and close calls,
 * against log files in a temporary box root. The open file and its byte count live behind those
 * calls, so a test opens the log first and closes it before opening another. LogWrite filters by
 * level, formats and prints to the console as well as the file, while LogFileAppend adds raw text
 * to the file alone. Once the count reaches the size limit, writing goes back to the start of the
 * file behind a numbered marker, and most tests pin down when that happens.
 */
#include "debug_log.h"
#include "temp_box_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The log's size on the box (512 KiB), written out rather than read from the code,
// so that a change of the code's figure shows here.
const int RewindSize = 524288;

// What differs between the two programs' logs: the file name, the number in the first rewind
// marker, and whether reaching the size is enough to rewind or it must be exceeded.
struct Program {
    LogProgram program;
    const char *file;
    int firstMarker;
    bool rewindsAtTheSize; // at 524288 bytes, rather than after them
};

const Program Programs[] = {
    {LogProgram::Mediacast, "debug_log_0.txt", 0, false},
    {LogProgram::Linkagent, "debug_log_1.txt", 1, true},
};

// The line a rewind leaves at the start of the file. It is 19 bytes long for a one-digit n, and
// the messages after it are shifted by that much.
std::string Marker(int n)
{
    return "Repeat write log=" + std::to_string(n) + "\n";
}

// Each test gets a box root with both logs present and empty.
class DebugLogTest : public ::testing::Test {
protected:
    // The files must exist beforehand, because opening a log does not create one.
    void SetUp() override
    {
        for (const Program &p : Programs)
            WriteLog(p, "");
    }
    // Also runs after a test that closed the log itself or stopped early at an ASSERT, so closing
    // with nothing open has to be harmless.
    void TearDown() override { LogFileClose(); }
    std::string LogPath(const Program &p) const { return box_.Path(std::string("/customer/") + p.file); }
    void WriteLog(const Program &p, const std::string &text) const
    {
        // The temporary stream truncates or creates the file and is flushed and closed at the end
        // of this statement, so the text is on disk when the function returns.
        std::ofstream(LogPath(p), std::ios::binary) << text;
    }
    std::string ReadLog(const Program &p) const
    {
        std::ifstream in(LogPath(p), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Opens the log and swallows the line that mediacast's open prints. The returned pointer is
    // for a null check; the file is ended with LogFileClose, not fclose.
    FILE *OpenQuietly(const Program &p) const
    {
        CaptureStdout();
        FILE *file = LogFileOpen(p.program);
        GetCapturedStdout();
        return file;
    }
    TempBoxRoot box_;
};

// Appends count bytes of c in pieces of up to 4096. RewindSize - 1 bytes, for example, go out as
// 127 full pieces and one of 4095, so the count stops one byte short of the size.
void AppendBytes(size_t count, char c)
{
    const std::string chunk(4096, c);
    for (; count >= chunk.size(); count -= chunk.size())
        LogFileAppend(chunk.c_str());
    if (count > 0)
        LogFileAppend(std::string(count, c).c_str());
}

// Mediacast reports success or failure with the box path, not the temporary one; linkagent opens
// silently either way. For each program the existing file comes first, since the unlink of the
// missing case is not undone.
TEST_F(DebugLogTest, OpeningSaysWhatItDid)
{
    struct Case {
        const Program &program;
        bool exists;
        const char *said;
    } cases[] = {
        {Programs[0], true, "open login path /customer/debug_log_0.txt is ok!!\n"},
        {Programs[0], false, "open login path /customer/debug_log_0.txt is failed!!\n"},
        {Programs[1], true, ""},
        {Programs[1], false, ""},
    };
    for (const Case &c : cases) {
        if (!c.exists)
            unlink(LogPath(c.program).c_str());
        CaptureStdout();
        FILE *file = LogFileOpen(c.program.program);
        EXPECT_EQ(GetCapturedStdout(), c.said) << c.program.file;
        EXPECT_EQ(file != nullptr, c.exists) << c.program.file;
        // "r+" never creates the file.
        EXPECT_EQ(access(LogPath(c.program).c_str(), F_OK) == 0, c.exists) << c.program.file;
        LogFileClose();
    }
}

// A dropped level adds an empty string to the expected text, so the file must stay as it was; a
// kept one must appear on the console and in the file alike.
TEST_F(DebugLogTest, LevelsBelowTwoAreDropped)
{
    const Program &p = Programs[0];
    ASSERT_NE(OpenQuietly(p), nullptr);
    struct Case {
        unsigned level;
        const char *shown;
    } cases[] = {{0, ""}, {1, ""}, {2, "level 2\n"}, {3, "level 3\n"}, {4, "level 4\n"}};
    std::string file;
    for (const Case &c : cases) {
        CaptureStdout();
        LogWrite(c.level, "level %u\n", c.level);
        EXPECT_EQ(GetCapturedStdout(), c.shown) << c.level;
        file += c.shown;
        EXPECT_EQ(ReadLog(p), file) << c.level;
    }
}

// The text is a run of digits 0 to 9, so a cut at another place would change the last character.
// No line feed is added after the cut.
TEST_F(DebugLogTest, LongMessagesAreCutTo299Characters)
{
    const Program &p = Programs[0];
    ASSERT_NE(OpenQuietly(p), nullptr);
    std::string message;
    for (int i = 0; message.size() < 400; i++)
        message += std::to_string(i % 10);
    CaptureStdout();
    LogWrite(2, "%s", message.c_str());
    EXPECT_EQ(GetCapturedStdout(), message.substr(0, 299));
    EXPECT_EQ(ReadLog(p), message.substr(0, 299));
}

TEST_F(DebugLogTest, RewindsMarkTheStartOfTheFile)
{
    for (const Program &p : Programs) {
        SCOPED_TRACE(p.file);
        ASSERT_NE(OpenQuietly(p), nullptr);
        AppendBytes(RewindSize - 1, 'a');
        // Linkagent rewinds on this byte and its marker overwrites the first bytes, leaving the
        // file length at 524288. Mediacast does not rewind until a further message takes the count
        // past the size.
        LogFileAppend("b"); // the count is now exactly the size
        std::string log = ReadLog(p);
        if (p.rewindsAtTheSize) {
            EXPECT_EQ(log.substr(0, Marker(p.firstMarker).size()), Marker(p.firstMarker));
            EXPECT_EQ(log.size(), (size_t)RewindSize);
        } else {
            ASSERT_EQ(log, std::string(RewindSize - 1, 'a') + "b");
            LogFileAppend("ccccc"); // written at the size, then the rewind
            log = ReadLog(p);
            EXPECT_EQ(log.substr(RewindSize), "ccccc");
            EXPECT_EQ(log.substr(0, Marker(p.firstMarker).size()), Marker(p.firstMarker));
        }
        // Later messages follow the marker over the older text; the marker itself is
        // not counted, so the next rewind comes after another full size of messages.
        const std::string first = Marker(p.firstMarker);
        LogFileAppend("after\n");
        log = ReadLog(p);
        EXPECT_EQ(log.substr(0, first.size() + 7), first + "after\na");
        // The 6 bytes of "after\n" are already counted, so this brings the count to one below the
        // size and the first marker must still stand.
        AppendBytes(RewindSize - 6 - 1, 'd');
        EXPECT_EQ(ReadLog(p).substr(0, first.size()), first);
        // Reaches the size exactly, which rewinds linkagent's log; the next byte exceeds it, which
        // rewinds mediacast's.
        LogFileAppend("e");
        LogFileAppend("f"); // passes the size for both programs
        const std::string second = Marker(p.firstMarker + 1);
        EXPECT_EQ(ReadLog(p).substr(0, second.size()), second);
        LogFileClose();
    }
}

// Opening starts at offset 0 without truncating, so "new\n" replaces four old bytes and the rest
// of the old text stays.
TEST_F(DebugLogTest, ARestartWritesFromTheStartWithAFreshCount)
{
    const Program &p = Programs[0];
    const std::string old(RewindSize, 'o');
    WriteLog(p, old);
    ASSERT_NE(OpenQuietly(p), nullptr);
    CaptureStdout();
    LogWrite(2, "new\n");
    GetCapturedStdout();
    EXPECT_EQ(ReadLog(p), "new\n" + old.substr(4));

    // Together with "new\n" the count is now 96 bytes short of the size. Had it survived the
    // reopening, the 1000 bytes below would cause a rewind and a marker would stand at the start.
    AppendBytes(RewindSize - 100, 'x');
    LogFileClose();
    ASSERT_NE(OpenQuietly(p), nullptr);
    AppendBytes(1000, 'y'); // would pass the size had the count carried over
    std::string log = ReadLog(p);
    EXPECT_EQ(log.substr(0, 1000), std::string(1000, 'y'));
    EXPECT_EQ(log.size(), old.size());
}

TEST_F(DebugLogTest, AfterTheCloseMessagesReachTheConsoleOnly)
{
    const Program &p = Programs[1];
    ASSERT_NE(OpenQuietly(p), nullptr);
    // A null text is accepted and writes nothing, as the empty file at the end shows.
    LogFileAppend(nullptr);
    LogFileClose();
    CaptureStdout();
    LogWrite(2, "late %d\n", 1);
    LogFileAppend("late 2\n");
    EXPECT_EQ(GetCapturedStdout(), "late 1\n");
    EXPECT_EQ(ReadLog(p), "");
}

// Messages of one length from many threads: every one must sit whole on the file's
// grid (after the marker at the start), and the count must have stayed exact for the
// marker to carry the right number.
TEST_F(DebugLogTest, MessagesFromManyThreadsStayWhole)
{
    const int threads = 8;
    const int perThread = 2000;
    const int size = 100;
    for (const Program &p : Programs) {
        SCOPED_TRACE(p.file);
        ASSERT_NE(OpenQuietly(p), nullptr);
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; t++) {
            writers.emplace_back([t] {
                for (int m = 0; m < perThread; m++) {
                    char text[size + 1];
                    // The prefix is 10 characters, as in "T3 M00042 ", followed by 89 copies of a
                    // letter chosen by m and a line feed: 100 bytes in all. A mix of two messages
                    // would break the letter run or the grid.
                    int n = snprintf(text, sizeof(text), "T%d M%05d ", t, m);
                    memset(text + n, 'a' + (m % 26), size - 1 - n);
                    text[size - 1] = '\n';
                    text[size] = '\0';
                    LogFileAppend(text);
                }
            });
        }
        for (std::thread &w : writers)
            w.join();
        LogFileClose();

        // Messages per rewind: the first count that rewinds.
        int perRewind = RewindSize / size + (p.rewindsAtTheSize && RewindSize % size == 0 ? 0 : 1);
        // 524288 / 100 is 5242 with 88 left over, so message 5243 is the one that rewinds for both
        // programs. 16000 messages then give 3 rewinds, with last marker 2 for mediacast and 3 for
        // linkagent.
        int rewinds = threads * perThread / perRewind;
        // Text from before the first rewind lies on a grid starting at 0, not after the marker. It
        // takes a full second pass to overwrite it, so with fewer than two rewinds the grid check
        // below would not hold.
        ASSERT_GE(rewinds, 2);
        const std::string marker = Marker(p.firstMarker + rewinds - 1);
        std::string log = ReadLog(p);
        ASSERT_EQ(log.substr(0, marker.size()), marker);
        ASSERT_EQ((log.size() - marker.size()) % size, 0u) << log.size();
        for (size_t at = marker.size(); at < log.size(); at += size) {
            std::string message = log.substr(at, size);
            int t = -1, m = -1;
            ASSERT_EQ(sscanf(message.c_str(), "T%d M%d ", &t, &m), 2) << at;
            // The search from index 3 skips the space after the thread number and finds the one
            // after the message number, so the tail is the letters and the line feed.
            std::string tail = message.substr(message.find(' ', 3) + 1);
            ASSERT_EQ(tail, std::string(tail.size() - 1, (char)('a' + m % 26)) + "\n") << at;
        }
        WriteLog(p, "");
    }
}

} // namespace
