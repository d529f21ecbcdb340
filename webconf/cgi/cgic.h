// The CGI/1.1 request as the web server hands it over: the query string from the
// environment and the form of the request body, decoded once by cgiInit before the
// program's own cgiMain runs. Bodies are application/x-www-form-urlencoded or
// multipart/form-data; the program reads uploaded files by their field name.
//
// The body is read in pieces of a fixed size: an uploaded file goes straight into
// an unnamed file of the box's /tmp (gone with the process unless stored), so a
// large upload costs this process a small, fixed amount of memory. A body that
// /tmp cannot take is refused before anything is stored.
#pragma once

#include <sys/types.h>

enum cgiFormResultType {
    cgiFormSuccess = 0,
    cgiFormTruncated,    // the text did not fit the caller's buffer: cut, terminated
    cgiFormNotFound,     // no such field, or the field carries no file
    cgiFormNoContentType,
    cgiFormEOF,          // the file has been read to its end
    cgiFormIO,
    cgiFormMemory,
};

// An uploaded file opened for reading.
struct cgiFile;
typedef cgiFile *cgiFilePtr;

// The query string of the request URL; "" when the server set none.
extern const char *cgiQueryString;

// The largest uploaded file the program takes; a body may be 64 KiB longer, for
// the lines of its form.
constexpr long long cgiMaxFileSize = 64ll << 20;

// cgiInit's result for a body refused before any of it was read.
constexpr int cgiBodyRefused = -2;

// Decodes the request from the environment and standard input. Returns 0; or
// cgiBodyRefused when the declared body is longer than the program takes (a
// URL-encoded one than 64 KiB) or than the room left in the box's /tmp (room that
// bodies decoded at the same time have taken included), and cgiRefusal says why;
// or -1 when the body is malformed, cannot be read whole (also when nothing of it
// arrives for 30 s) or has more than 64 fields, and the program must then end
// without any output.
int cgiInit(void);

// Why cgiInit refused the body, in words for the page; "" when it did not.
const char *cgiRefusal(void);

// Reads and drops what is left of a body that was not decoded, for at most 15 s,
// so that an answer already written reaches a client that is still sending.
void cgiDrainBody(void);

// Prints the response header naming the body's media type.
cgiFormResultType cgiHeaderContentType(const char *mimeType);

// The text of the form field name (not a file), cut to max - 1 bytes.
cgiFormResultType cgiFormString(const char *name, char *result, int max);

// The client-side file name of the file field name, cut to max - 1 bytes.
cgiFormResultType cgiFormFileName(const char *name, char *result, int max);
cgiFormResultType cgiFormFileSize(const char *name, int *sizeP);
cgiFormResultType cgiFormFileContentType(const char *name, char *result, int max);
cgiFormResultType cgiFormFileOpen(const char *name, cgiFilePtr *cfpp);
// Reads up to bufferSize bytes; cgiFormEOF (with *gotP 0) once nothing is left.
cgiFormResultType cgiFormFileRead(cgiFilePtr cfp, char *buffer, int bufferSize, int *gotP);
cgiFormResultType cgiFormFileClose(cgiFilePtr cfp);
// Stores the uploaded file of field name at path, a path of this board in the box's
// /tmp, with permission bits mode: the whole upload appears there in one step (it
// is renamed over whatever is there, a link included, which is never followed), so
// the path never holds a partial file or a mixture of two uploads.
cgiFormResultType cgiFormFileStore(const char *name, const char *path, mode_t mode);
