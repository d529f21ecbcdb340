#include "cgi_main.h"

#include "actions.h"
#include "cgic.h"
#include "config_ops.h"
#include "query.h"
#include "trace.h"

#include <cstdio>

void PrintResponseHeader(void)
{
    fputs("Content-type: text/html\r\nX-Frame-Options: DENY\r\n"
          "Content-Security-Policy: frame-ancestors 'none'\r\n\r\n",
          stdout);
}

void AnswerRefused(const char *why)
{
    PrintResponseHeader();
    printf("%s\nFailed", why);
    fflush(stdout);
}

int cgiMain(void)
{
    PrintResponseHeader();
    TraceOpen(TRACE_MAIN);
    load_config();

    stQuery_t query;
    int rc = SplitQuery(cgiQueryString, &query) == 0 ? DispatchAction(&query) : -1;

    unload_config();
    TraceClose(TRACE_CONFIG);
    TraceWrite(TRACE_MAIN, "\n main() destroy config end\n");
    TraceClose(TRACE_MAIN);
    if (rc < 0)
        fputs("Failed", stdout);
    else if (rc == 0)
        fputs("OK", stdout);
    fflush(stdout);
    return 0;
}
