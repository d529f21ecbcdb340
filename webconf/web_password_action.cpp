/*
 * Takes the password from the form and checks it before anything stored changes. An empty field
 * clears the password; any other accepted text is hashed, and only the hash is passed on for
 * storing. Refusals are printed to standard output.
 */
#include "web_password_action.h"

#include "cgic.h"
#include "password_hash.h"
#include "trace.h"
#include "web_password.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const int kPasswordMax = 63;

// Why the password cannot be used, or null.
const char *Refusal(const char *password, cgiFormResultType got)
{
    // Tested first: the buffer then holds only a cut-off beginning, which must not become the
    // password.
    if (got == cgiFormTruncated)
        return "the password is longer than 63 characters";
    for (const char *p = password; *p != '\0'; p++)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f)
            return "the password holds a control character";
    return nullptr;
}

} // namespace

int network_set_web_password(const stQuery_t *)
{
    char password[kPasswordMax + 1];
    cgiFormResultType got = cgiFormString("web_password", password, sizeof(password));
    // Truncation passes here so that Refusal can give its own reason.
    if (got != cgiFormSuccess && got != cgiFormTruncated) {
        puts("no web_password field in the request body");
        return -1;
    }
    if (const char *why = Refusal(password, got)) {
        puts(why);
        return -1;
    }
    if (password[0] == '\0') {
        TraceWrite(TRACE_MAIN, "web password removed\n");
        return WebPasswordClear();
    }
    std::string hash = HashWebPassword(password);
    memset(password, 0, sizeof(password));
    // An empty hash means hashing failed and never reaches WebPasswordStore.
    if (hash.empty() || WebPasswordStore(hash) != 0) {
        puts("the password could not be stored");
        return -1;
    }
    TraceWrite(TRACE_MAIN, "web password set\n");
    return 0;
}
