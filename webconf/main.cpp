// webconf: the CGI program that the box's web server runs once per request.
//
// The server starts it in its CGI directory, and the trace files are named relative
// to that directory; every other path is a box path. So the server's directory is
// taken back after BoardEnter has checked the box root (and, on a PC, moved there).
#include "board.h"
#include "cgi_main.h"
#include "cgic.h"
#include "request_slots.h"
#include "trace.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main(void)
{
    int serverDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (BoardEnter("webconf") != 0)
        return 1;
    if (serverDir >= 0 && fchdir(serverDir) == 0)
        TraceUseWorkingDirectory();
    if (serverDir >= 0)
        close(serverDir);
    // Before any of the body is read: a request over the bound waits for nothing.
    if (RequestSlotTake(getenv("REMOTE_ADDR")) != 0) {
        fprintf(stderr, "webconf: busy, refused a request of %s\n", getenv("REMOTE_ADDR") ? getenv("REMOTE_ADDR") : "?");
        AnswerRefused(kBusyAnswer);
        return 0;
    }
    int decoded = cgiInit();
    if (decoded == cgiBodyRefused) {
        fprintf(stderr, "webconf: refused a request body: %s\n", cgiRefusal());
        AnswerRefused(cgiRefusal());
        cgiDrainBody();
        return 0;
    }
    // A body that cannot be decoded gets no answer at all, not even a header.
    if (decoded != 0)
        return 1;
    return cgiMain();
}
