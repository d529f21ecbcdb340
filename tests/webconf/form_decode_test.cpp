// The request body decoders on byte strings, and the form interface over a body
// given on standard input as the web server gives it.
#include "cgic.h"
#include "form_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string kType = "multipart/form-data; boundary=XyZ";

std::string Part(const std::string &headers, const std::string &content)
{
    return "--XyZ\r\n" + headers + "\r\n\r\n" + content + "\r\n";
}

TEST(MultipartTest, FieldsFilesAndTheirNames)
{
    const std::string body =
        "preamble\r\n" +
        Part("Content-Disposition: form-data; name=\"note\"", "a\r\nb") +
        Part("content-disposition: form-data; name=\"file\"; filename=\"C:\\fw\\up.tar.gz\"\r\n"
             "Content-Type: application/gzip",
             std::string("\x1f\x8b\0--XyZ", 8)) +
        Part("Content-Disposition: form-data; name=\"empty\"; filename=\"\"", "") +
        "--XyZ--\r\nepilogue";
    std::vector<FormField> fields;
    ASSERT_TRUE(DecodeMultipart(kType, body.data(), body.size(), &fields));
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, "note");
    EXPECT_EQ(fields[0].value, "a\r\nb");
    EXPECT_FALSE(fields[0].isFile);
    EXPECT_EQ(fields[1].name, "file");
    EXPECT_TRUE(fields[1].isFile);
    EXPECT_EQ(fields[1].fileName, "C:\\fw\\up.tar.gz");
    EXPECT_EQ(fields[1].contentType, "application/gzip");
    EXPECT_EQ(fields[1].value, std::string("\x1f\x8b\0--XyZ", 8));
    EXPECT_TRUE(fields[2].isFile);
    EXPECT_EQ(fields[2].fileName, "");
    EXPECT_EQ(fields[2].value, "");
}

TEST(MultipartTest, BoundaryForms)
{
    const std::string body = Part("Content-Disposition: form-data; name=\"a\"", "1") + "--XyZ--";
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
    const std::string good = Part("Content-Disposition: form-data; name=\"a\"", "1");
    struct Case {
        const char *what;
        std::string type;
        std::string body;
    };
    const Case cases[] = {
        {"no boundary", "multipart/form-data", good + "--XyZ--"},
        {"empty boundary", "multipart/form-data; boundary=", good + "--XyZ--"},
        {"boundary over 70", "multipart/form-data; boundary=" + std::string(71, 'b'), good},
        {"no delimiter at all", kType, "just text"},
        {"no closing delimiter", kType, good},
        {"headers never end", kType, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n1"},
        {"part without headers", kType, "--XyZ\r\n\r\n1\r\n--XyZ--"},
        {"part without a name", kType, Part("Content-Disposition: form-data", "1") + "--XyZ--"},
        {"not form-data", kType, Part("Content-Disposition: attachment; name=\"a\"", "1") + "--XyZ--"},
        {"header line without colon", kType, Part("Content-Disposition form-data; name=\"a\"", "1") + "--XyZ--"},
        {"unterminated quote", kType, Part("Content-Disposition: form-data; name=\"a", "1") + "--XyZ--"},
        {"text after a delimiter", kType, "--XyZjunk\r\n" + good.substr(7) + "--XyZ--"},
    };
    for (const Case &c : cases) {
        std::vector<FormField> fields;
        EXPECT_FALSE(DecodeMultipart(c.type, c.body.data(), c.body.size(), &fields)) << c.what;
    }
}

TEST(UrlEncodedTest, PairsAndEscapes)
{
    struct Case {
        const char *body;
        bool ok;
        std::vector<std::pair<std::string, std::string>> fields;
    };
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
        ASSERT_EQ(fields.size(), c.fields.size()) << c.body;
        for (size_t i = 0; i < fields.size(); i++) {
            EXPECT_EQ(fields[i].name, c.fields[i].first) << c.body;
            EXPECT_EQ(fields[i].value, c.fields[i].second) << c.body;
        }
    }
}

// cgiInit in a child whose standard input holds the body; the child's exit status
// carries what the checks saw. The body is in the pipe before the child starts: a
// child that refuses it unread must not leave the test writing into a closed pipe.
int InitWith(const char *type, const char *length, const std::string &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const bool written = write(fds[1], body.data(), body.size()) == (ssize_t)body.size();
    close(fds[1]);
    if (!written) {
        close(fds[0]);
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], STDIN_FILENO);
        setenv("CONTENT_TYPE", type, 1);
        setenv("CONTENT_LENGTH", length, 1);
        setenv("QUERY_STRING", "info_select_idx=6", 1);
        _exit(cgiInit() == 0 ? 0 : 1);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CgiInitTest, BodyLengthAndTypeDecideTheDecoding)
{
    const std::string body =
        Part("Content-Disposition: form-data; name=\"file\"; filename=\"x\"", "abc") + "--XyZ--";
    const std::string length = std::to_string(body.size());
    struct Case {
        const char *what;
        const char *type;
        std::string length;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"multipart", kType.c_str(), length, body, 0},
        {"multipart cut short", kType.c_str(), length, body.substr(0, body.size() - 4), 1},
        {"length not a number", kType.c_str(), "12x", body, 1},
        {"length negative", kType.c_str(), "-1", body, 1},
        {"length too large", kType.c_str(), "99999999999999999999", body, 1},
        {"url-encoded, broken escape", "application/x-www-form-urlencoded", "4", "a=%x", 1},
        {"other types are not forms", "text/plain", "4", "a=%x", 0},
        {"no body", kType.c_str(), "", "", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InitWith(c.type, c.length.c_str(), c.body), c.status) << c.what;
}

TEST(CgiInitTest, UploadedFileReadsInChunks)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string content(2500, 'q');
        const std::string body =
            Part("Content-Disposition: form-data; name=\"file\"; filename=\"up.tar.gz\"\r\n"
                 "Content-Type: application/gzip",
                 content) +
            "--XyZ--";
        int fds[2];
        if (pipe(fds) != 0 || write(fds[1], body.data(), body.size()) != (ssize_t)body.size())
            _exit(2);
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        setenv("CONTENT_TYPE", kType.c_str(), 1);
        setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
        bool ok = cgiInit() == 0;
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
        ok = ok && chunks == std::vector<int>({1024, 1024, 452}) && got == 0;
        cgiFormFileClose(file);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
