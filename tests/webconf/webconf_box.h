// One request of webconf at a time on a box root of the test's own: the segment
// netinit would have left (or none), the web tree's CGI directory as the working
// directory, and the answer as the web server would pass it on. Used inside
// InOwnNamespaces(CLONE_NEWIPC, ...), so the segment is the case's alone.
#pragma once

#include "cgi_main.h"
#include "cgic.h"
#include "segments.h"
#include "trace.h"

#include "run_command.h"
#include "own_namespace.h"
#include "temp_box_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The response header of every answer.
const char kHeader[] = "Content-type: text/html\r\nX-Frame-Options: DENY\r\n"
                       "Content-Security-Policy: frame-ancestors 'none'\r\n\r\n";
// The copy of the type line that action 6 prints again as the start of its body.
const char kUploadBodyHeader[] = "Content-type: text/html\r\n\r\n";

class WebconfBox {
public:
    // document: the segment's text; null for a box where netinit never ran.
    explicit WebconfBox(const char *document)
    {
        if (document != nullptr) {
            int id = 0;
            EXPECT_EQ(ConfigSegmentCreate(&segment_, &id), 0);
            EXPECT_EQ(ConfigSegmentStoreText(segment_, document, strlen(document)), 0);
            segment_->changed = 0;
        }
        box_.Path("/tmp/app/web/www/x");
        box_.Path("/tmp/app/web/cgi-bin/x");
        EXPECT_EQ(chdir((box_.Root() + "/tmp/app/web/cgi-bin").c_str()), 0);
        EXPECT_EQ(TraceUseWorkingDirectory(), 0);
    }
    ~WebconfBox()
    {
        if (segment_ != nullptr)
            SegmentDetach(segment_);
    }

    // The whole answer of a request with this query string (null: none), its body
    // given as CGI/1.1 gives it when type is set.
    std::string Request(const char *query, const char *type = nullptr,
                        const std::string &body = std::string())
    {
        if (query != nullptr)
            setenv("QUERY_STRING", query, 1);
        else
            unsetenv("QUERY_STRING");
        unsetenv("CONTENT_TYPE");
        unsetenv("CONTENT_LENGTH");
        int saved = dup(STDIN_FILENO);
        if (type != nullptr) {
            setenv("CONTENT_TYPE", type, 1);
            setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
            box_.Write("/body", body);
            FILE *in = fopen(box_.Path("/body").c_str(), "rb");
            dup2(fileno(in), STDIN_FILENO);
            fclose(in);
        }
        EXPECT_EQ(cgiInit(), 0);
        testing::internal::CaptureStdout();
        cgiMain();
        std::string out = testing::internal::GetCapturedStdout();
        dup2(saved, STDIN_FILENO);
        close(saved);
        return out;
    }

    ConfigSegment *segment() const { return segment_; }
    const TempBoxRoot &box() const { return box_; }

private:
    TempBoxRoot box_{TempBoxRoot::Enter};
    ConfigSegment *segment_ = nullptr;
};

// Runs body as the first process of PID, IPC and mount namespaces of its own, as on
// a booted box, where an upgrade's installer may run (never in the machine's).
template <typename Body>
void InBoxNamespaces(Body body)
{
    InOwnNamespaces(CLONE_NEWIPC | CLONE_NEWNS | CLONE_NEWPID, [&] {
        fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            body();
            fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the checks in the box failed (see above)";
    });
}

// A package as the package maker builds it: upgrade_app/install.sh leaves a marker
// and says so.
inline void MakePackage(const TempBoxRoot &box, const std::string &name, bool withInstaller)
{
    const std::string dir = box.Root() + "/pkg";
    box.Write("/pkg/upgrade_app/readme.txt", "new firmware\n");
    if (withInstaller) {
        box.Write("/pkg/upgrade_app/install.sh",
                  "#!/bin/sh\necho installed >\"$BOX_ROOT/tmp/installed\"\necho install ran\n");
        chmod(box.Path("/pkg/upgrade_app/install.sh").c_str(), 0755);
    }
    ASSERT_EQ(kes::test::RunCommand({"tar", "-czf", box.Path("/tmp/" + name), "-C", dir, "upgrade_app"}), 0);
}
