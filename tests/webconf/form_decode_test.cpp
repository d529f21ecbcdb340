// The request body decoders on byte strings, and the form interface over a body
// given on standard input as the web server gives it.
#include "cgic.h"
#include "form_decode.h"

#include "own_namespace.h"
#include "temp_box_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The boundary is XyZ, so a delimiter in the bodies below is written --XyZ and the closing one
// --XyZ--. Helpers and cases spell these bytes out by hand, so a change here must be made there
// too.
const std::string kType = "multipart/form-data; boundary=XyZ";

// Headers come in without their last line break; the blank line that ends them is added here. The
// final \r\n belongs to the delimiter that follows and not to the content: Part(h, "1") +
// "--XyZ--" ends in 1\r\n--XyZ--, and the value decodes as "1". The caller adds the closing
// delimiter.
std::string Part(const std::string &headers, const std::string &content)
{
    return "--XyZ\r\n" + headers + "\r\n\r\n" + content + "\r\n";
}

TEST(MultipartTest, FieldsFilesAndTheirNames)
{
    // The preamble and the epilogue must yield no field. The first value holds a line break of its
    // own, and the second header name is in lower case. The file content is 1f 8b 00 followed by
    // --XyZ: its length of 8 is given because the zero byte would end a plain literal, and its
    // --XyZ is content because no line break stands before it.
    const std::string body =
        "preamble\r\n" +
        Part("Content-Disposition: form-data; name=\"note\"", "a\r\nb") +
        Part("content-disposition: form-data; name=\"file\"; filename=\"C:\\fw\\up.tar.gz\"\r\n"
             "Content-Type: application/gzip",
             std::string("\x1f\x8b\0--XyZ", 8)) +
        Part("Content-Disposition: form-data; name=\"empty\"; filename=\"\"", "") +
        "--XyZ--\r\nepilogue";
    // The same fields whatever pieces the body arrives in.
    for (size_t piece : {0, 1, 2, 3, 7, 64}) {
    std::vector<FormField> fields;
    // A delimiter with its leading line break, \r\n--XyZ, is 7 bytes, so pieces of 1, 2 and 3
    // bytes are bound to split it, and the decoder has to recognise it across calls.
    ASSERT_TRUE(DecodeMultipart(kType, body.data(), body.size(), &fields, piece)) << piece;
    // An assertion and not an expectation, since the lines below index the vector.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, "note");
    EXPECT_EQ(fields[0].value, "a\r\nb");
    EXPECT_FALSE(fields[0].isFile);
    EXPECT_EQ(fields[1].name, "file");
    EXPECT_TRUE(fields[1].isFile);
    // The client's path comes back as sent: its backslashes are neither taken as escapes nor used
    // to cut the folder off.
    EXPECT_EQ(fields[1].fileName, "C:\\fw\\up.tar.gz");
    EXPECT_EQ(fields[1].contentType, "application/gzip");
    EXPECT_EQ(fields[1].value, std::string("\x1f\x8b\0--XyZ", 8));
    // A filename parameter makes the field a file even when it is empty, which is how browsers
    // send a file input that was left blank.
    EXPECT_TRUE(fields[2].isFile);
    EXPECT_EQ(fields[2].fileName, "");
    EXPECT_EQ(fields[2].value, "");
    }
}

TEST(MultipartTest, BoundaryForms)
{
    // Nothing follows the closing delimiter here, not even a line break, and the body still counts
    // as complete.
    const std::string body = Part("Content-Disposition: form-data; name=\"a\"", "1") + "--XyZ--";
    // The parameter may follow the semicolon without a space, be quoted, come after another
    // parameter, or have its name in upper case; each form must lead to the same boundary XyZ.
    for (const char *type : {"multipart/form-data; boundary=XyZ", "multipart/form-data;boundary=\"XyZ\"",
                             "multipart/form-data; charset=utf-8; BOUNDARY=XyZ"}) {
        std::vector<FormField> fields;
        EXPECT_TRUE(DecodeMultipart(type, body.data(), body.size(), &fields)) << type;
        ASSERT_EQ(fields.size(), 1u) << type;
        EXPECT_EQ(fields[0].value, "1") << type;
    }
}

TEST(MultipartTest, MalformedBodiesAreRefused)
{
    // One well-formed part without a closing delimiter. Most cases below add the closing delimiter
    // and spoil one thing, or leave it off as the thing that is spoiled.
    const std::string good = Part("Content-Disposition: form-data; name=\"a\"", "1");
    struct Case {
        const char *what;
        std::string type;
        std::string body;
    };
    // The last case swaps the delimiter line: good.substr(7) drops the seven bytes --XyZ\r\n, and
    // --XyZjunk\r\n takes their place, so the headers and content after it stay well formed. The
    // case with 20000 bytes of header has neither a closing quote nor a line end.
    const Case cases[] = {
        {"no boundary", "multipart/form-data", good + "--XyZ--"},
        {"empty boundary", "multipart/form-data; boundary=", good + "--XyZ--"},
        {"boundary over 70", "multipart/form-data; boundary=" + std::string(71, 'b'), good},
        {"no delimiter at all", kType, "just text"},
        {"no closing delimiter", kType, good},
        {"headers never end", kType, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n1"},
        {"part without headers", kType, "--XyZ\r\n\r\n1\r\n--XyZ--"},
        {"headers without end", kType, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"; x=\"" +
                                          std::string(20000, 'h')},
        {"part without a name", kType, Part("Content-Disposition: form-data", "1") + "--XyZ--"},
        {"not form-data", kType, Part("Content-Disposition: attachment; name=\"a\"", "1") + "--XyZ--"},
        {"header line without colon", kType, Part("Content-Disposition form-data; name=\"a\"", "1") + "--XyZ--"},
        {"unterminated quote", kType, Part("Content-Disposition: form-data; name=\"a", "1") + "--XyZ--"},
        {"text after a delimiter", kType, "--XyZjunk\r\n" + good.substr(7) + "--XyZ--"},
    };
    for (const Case &c : cases) {
        // The verdict must not depend on where the input is cut, so each body is also fed a byte
        // at a time and in fives.
        for (size_t piece : {0, 1, 5}) {
            std::vector<FormField> fields;
            // Just the refusal is checked; what a refused body leaves in the vector is not part of
            // the contract tested here.
            EXPECT_FALSE(DecodeMultipart(c.type, c.body.data(), c.body.size(), &fields, piece)) << c.what;
        }
    }
}

TEST(UrlEncodedTest, PairsAndEscapes)
{
    struct Case {
        const char *body;
        bool ok;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // A plus sign becomes a space, and hex digits count in either case, so %41%4a gives AJ. The
    // nothing between two ampersands makes no field, while a name without an equals sign gets an
    // empty value. An escape that is not hex (%zz), is cut off by the end (%4) or stands broken in
    // a name (a%) refuses the whole body.
    const Case cases[] = {
        {"a=1&b=x+y%21", true, {{"a", "1"}, {"b", "x y!"}}},
        {"a&&b=", true, {{"a", ""}, {"b", ""}}},
        {"%41%4a=%3d", true, {{"AJ", "="}}},
        {"a=%zz", false, {}},
        {"a=%4", false, {}},
        {"a%=1", false, {}},
    };
    for (const Case &c : cases) {
        std::vector<FormField> fields;
        const std::string body = c.body;
        EXPECT_EQ(DecodeUrlEncoded(body.data(), body.size(), &fields), c.ok) << c.body;
        if (!c.ok)
            continue;
        // The sizes must match before the loop reads both vectors with one index.
        ASSERT_EQ(fields.size(), c.fields.size()) << c.body;
        for (size_t i = 0; i < fields.size(); i++) {
            EXPECT_EQ(fields[i].name, c.fields[i].first) << c.body;
            EXPECT_EQ(fields[i].value, c.fields[i].second) << c.body;
        }
    }
}

// cgiInit in a child whose standard input is a pipe the body is written into; the
// child's exit status carries what the checks saw. A child that refuses the body
// unread closes the pipe early, which must not end the test by SIGPIPE.
int InitWith(const char *type, const char *length, const std::string &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // The child must drop its own copy of the write end. While it is open, reading the pipe
        // never reports the end of input, and a body shorter than its declared length would leave
        // the child waiting for good.
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        setenv("CONTENT_TYPE", type, 1);
        setenv("CONTENT_LENGTH", length, 1);
        setenv("QUERY_STRING", "info_select_idx=6", 1);
        // _exit skips the destructors and exit handlers copied from the test process, so the
        // cleanup of the test's objects stays with the parent.
        _exit(cgiInit() == 0 ? 0 : 1);
    }
    // With the parent's read end closed, the child holds the last one. Once the child is gone,
    // write fails instead of blocking on a full pipe that nobody empties.
    close(fds[0]);
    // Set after the fork, so the child runs with the signal handling the test had before, and put
    // back once the writing is over.
    void (*was)(int) = signal(SIGPIPE, SIG_IGN);
    // A write may take only a part of what is offered, so the loop goes on from where the last one
    // stopped. A failed write just ends it: whether the body was accepted is told by the child's
    // status alone.
    for (size_t at = 0; at < body.size();) {
        ssize_t n = write(fds[1], body.data() + at, body.size() - at);
        if (n <= 0)
            break;
        at += static_cast<size_t>(n);
    }
    // Must come before waitpid: a child still reading sees the end of the body only once this end
    // is closed, and the two would otherwise wait for each other.
    close(fds[1]);
    signal(SIGPIPE, was);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which is neither 0 nor 1, so a crash fails a case that
    // expects a refusal as well as one that expects success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CgiInitTest, BodyLengthAndTypeDecideTheDecoding)
{
    TempBoxRoot box;
    box.Path("/tmp/x");
    const std::string body =
        Part("Content-Disposition: form-data; name=\"file\"; filename=\"x\"", "abc") + "--XyZ--";
    const std::string length = std::to_string(body.size());
    struct Case {
        const char *what;
        const char *type;
        std::string length;
        std::string body;
        // The exit status InitWith should report: 0 when cgiInit returned 0, 1 when it returned
        // anything else.
        int status;
    };
    // The short body loses its last 4 bytes and ends in --X, while the declared length stays that
    // of the whole. The twenty nines do not fit in 64 bits, and the two size cases declare exactly
    // one byte over their limit. The text/plain case sends the same broken escape as the one
    // before it and is accepted, since such a body is not decoded as a form. An empty length
    // counts as no body.
    const Case cases[] = {
        {"multipart", kType.c_str(), length, body, 0},
        {"multipart cut short", kType.c_str(), length, body.substr(0, body.size() - 4), 1},
        {"length not a number", kType.c_str(), "12x", body, 1},
        {"length negative", kType.c_str(), "-1", body, 1},
        {"length too large", kType.c_str(), "99999999999999999999", body, 1},
        {"length over 64 MiB", kType.c_str(), std::to_string((64 << 20) + 1), body, 1},
        // Refused on its declared length, before a byte of it is read.
        {"url-encoded over 64 KiB", "application/x-www-form-urlencoded", std::to_string(65537), "a=1", 1},
        {"url-encoded, broken escape", "application/x-www-form-urlencoded", "4", "a=%x", 1},
        {"other types are not forms", "text/plain", "4", "a=%x", 0},
        {"no body", kType.c_str(), "", "", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InitWith(c.type, c.length.c_str(), c.body), c.status) << c.what;
}

TEST(CgiInitTest, UploadedFileReadsInChunks)
{
    TempBoxRoot box;
    box.Path("/tmp/x");
    // Standard input and the environment are replaced below, so this runs in a child and the test
    // process keeps its own.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The size is chosen for the read loop below: 2500 bytes through a buffer of 1024 come out
        // as 1024, 1024 and 452.
        const std::string content(2500, 'q');
        const std::string body =
            Part("Content-Disposition: form-data; name=\"file\"; filename=\"up.tar.gz\"\r\n"
                 "Content-Type: application/gzip",
                 content) +
            "--XyZ--";
        int fds[2];
        // Reader and writer are the same process here, so the body has to fit into the pipe's
        // buffer whole; a much larger content would block in this write. Status 2 tells a failed
        // setup from a failed check, which gives 1.
        if (pipe(fds) != 0 || write(fds[1], body.data(), body.size()) != (ssize_t)body.size())
            _exit(2);
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        setenv("CONTENT_TYPE", kType.c_str(), 1);
        setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
        // From here each check runs only if those before it held, and the exit status carries the
        // one result.
        bool ok = cgiInit() == 0;
        // Eight bytes are too few for up.tar.gz: seven characters and the terminator fit, so the
        // call reports truncation and leaves "up.tar." in the buffer.
        char name[8], type[64];
        int size = 0;
        ok = ok && cgiFormFileName("file", name, sizeof(name)) == cgiFormTruncated &&
             std::string(name) == "up.tar.";
        ok = ok && cgiFormFileSize("file", &size) == cgiFormSuccess && size == 2500;
        ok = ok && cgiFormFileContentType("file", type, sizeof(type)) == cgiFormSuccess &&
             std::string(type) == "application/gzip";
        ok = ok && cgiFormFileName("other", name, sizeof(name)) == cgiFormNotFound;
        cgiFilePtr file = nullptr;
        ok = ok && cgiFormFileOpen("file", &file) == cgiFormSuccess;
        std::vector<int> chunks;
        char buffer[1024];
        int got = 0;
        while (ok && cgiFormFileRead(file, buffer, sizeof(buffer), &got) == cgiFormSuccess)
            chunks.push_back(got);
        // The last full read left 452 in got, so the 0 has to come from the call that ended the
        // loop: reading past the end is not a success and reports no bytes.
        ok = ok && chunks == std::vector<int>({1024, 1024, 452}) && got == 0;
        cgiFormFileClose(file);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A large upload costs the decoder a small, fixed amount of memory: the file goes
// into /tmp piece by piece as it arrives, and nothing of it stays in the process.
TEST(CgiInitTest, LargeUploadStreamsIntoTmp)
{
    TempBoxRoot box;
    box.Path("/tmp/x");
    // 48 MiB is under the 64 MiB limit on a body, fits in the int that carries a file's size, and
    // is a whole number of the 1 MiB blocks written below.
    const size_t kSize = 48u << 20;
    // Head and tail are kept apart from the content, so the 48 MiB never exist as one string in
    // the test either.
    const std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.tar.gz\"\r\n\r\n";
    const std::string tail = "\r\n--XyZ--\r\n";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The body is far larger than a pipe's buffer, so the child must be reading while the parent
    // writes.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        setenv("CONTENT_TYPE", kType.c_str(), 1);
        setenv("CONTENT_LENGTH", std::to_string(head.size() + kSize + tail.size()).c_str(), 1);
        // ru_maxrss is a high-water mark, in KiB on Linux, so even a buffer that was freed again
        // would show. The limit below is 4096 KiB, or 4 MiB, against an upload of 48.
        rusage before;
        getrusage(RUSAGE_SELF, &before);
        bool ok = cgiInit() == 0;
        rusage after;
        getrusage(RUSAGE_SELF, &after);
        int size = 0;
        ok = ok && cgiFormFileSize("file", &size) == cgiFormSuccess && size == static_cast<int>(kSize);
        // The peak resident size grew by far less than the upload.
        ok = ok && after.ru_maxrss - before.ru_maxrss < 4 * 1024;
        const std::string stored = box.Path("/tmp/big.tar.gz");
        ok = ok && cgiFormFileStore("file", stored.c_str(), 0640) == cgiFormSuccess;
        struct stat st;
        ok = ok && stat(stored.c_str(), &st) == 0 && st.st_size == static_cast<off_t>(kSize) &&
             (st.st_mode & 0777) == 0640;
        _exit(ok ? 0 : 1);
    }
    close(fds[0]);
    std::string block(1 << 20, 'z');
    bool sent = write(fds[1], head.data(), head.size()) == (ssize_t)head.size();
    // A write to a blocking pipe waits until the reader has made room for the whole block, so a
    // short count is taken as a failure and stops the sending.
    for (size_t i = 0; sent && i < kSize / block.size(); i++)
        sent = write(fds[1], block.data(), block.size()) == (ssize_t)block.size();
    sent = sent && write(fds[1], tail.data(), tail.size()) == (ssize_t)tail.size();
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Checked only after the child has been waited for, so a failed send does not leave it behind.
    EXPECT_TRUE(sent);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A body longer than the box's /tmp can take is refused before a byte of it is
// stored, so /tmp never fills up.
TEST(CgiInitTest, BodyLongerThanTmpCanTakeIsRefused)
{
    // A mount namespace of its own keeps the small tmpfs mounted below out of the rest of the
    // system.
    InOwnNamespaces(CLONE_NEWNS, [] {
        TempBoxRoot box;
        box.Path("/tmp/x");
        // Where the root mount is shared, a new mount would spread to the other namespaces, so
        // propagation is switched off before the tmpfs is mounted.
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(mount("tmpfs", box.Path("/tmp").c_str(), "tmpfs", 0, "size=4m"), 0);
        // 5 MiB of content against a file system of 4 MiB.
        const std::string body = Part("Content-Disposition: form-data; name=\"file\"; filename=\"x\"",
                                      std::string(5 << 20, 'x')) + "--XyZ--";
        EXPECT_EQ(InitWith(kType.c_str(), std::to_string(body.size()).c_str(), body), 1);
        struct statvfs fs;
        ASSERT_EQ(statvfs(box.Path("/tmp").c_str(), &fs), 0);
        // All blocks still free means that not even the beginning of the body was written.
        EXPECT_EQ(fs.f_blocks, fs.f_bfree);
        // One that fits is taken.
        const std::string small = Part("Content-Disposition: form-data; name=\"file\"; filename=\"x\"",
                                       std::string(1 << 20, 'x')) + "--XyZ--";
        // The same kind of request with 1 MiB gets through, which shows that the refusal above
        // came from the size.
        EXPECT_EQ(InitWith(kType.c_str(), std::to_string(small.size()).c_str(), small), 0);
    });
}

} // namespace
