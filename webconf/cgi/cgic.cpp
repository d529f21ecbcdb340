#include "cgic.h"
#include "form_decode.h"
#include "tmp_room.h"

#include "board.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

const char *cgiQueryString = "";

struct cgiFile {
    const FormField *field;
    size_t offset;
};

namespace {

// The largest body the program takes at all: the largest upgrade package with the
// lines of its form.
const long long kMaxBody = cgiMaxFileSize + (64 << 10);
// URL-encoded forms are the page's small ones; they are decoded in memory.
const size_t kMaxUrlEncoded = 64 << 10;
// Text fields of a multipart form are kept in memory, up to this much in all.
const size_t kMaxFieldText = 64 << 10;
// Room /tmp keeps beyond an upload, for everything else that lives there.
const long long kTmpReserve = 1ll << 20;
// The page's forms have one or two fields; a body of thousands of tiny parts is none.
const size_t kMaxFields = 64;
// The body is read in pieces of this size.
const size_t kPiece = 16 << 10;
// A body that stops arriving for this long is given up: a stalled or hostile
// client does not keep the program (and what it holds) for ever.
const int kIdleMs = 30 * 1000;
// A refused body is read and dropped for at most this long, so that the refusal
// reaches a client that is still sending (a server that closes on unread bytes
// resets the connection, and the client may never see the answer).
const int kDrainMs = 15 * 1000;

std::vector<FormField> g_fields;
// Why the body was refused, for the answer; "" when it was not.
std::string g_refusal;
// The declared body bytes not read yet; -1 for a length too large to count.
long long g_unread = 0;

const long long kTooLong = -2;

// CONTENT_LENGTH as the decimal number CGI/1.1 defines; kTooLong beyond kMaxBody,
// -1 for anything else.
long long BodyLength()
{
    const char *text = getenv("CONTENT_LENGTH");
    if (text == nullptr || text[0] == '\0')
        return 0;
    long long length = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return -1;
        if (length <= kMaxBody)
            length = length * 10 + (*p - '0');
    }
    return length <= kMaxBody ? length : kTooLong;
}

std::string Mebibytes(long long bytes)
{
    char text[32];
    snprintf(text, sizeof(text), "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

// Refuses the body before any of it is read.
int Refuse(const std::string &why)
{
    g_refusal = why;
    return cgiBodyRefused;
}

// Reads up to size bytes of the body; the count, 0 at its end, -1 on an error or
// when nothing arrives for waitMs.
ssize_t ReadPiece(char *buffer, size_t size, int waitMs = kIdleMs)
{
    for (;;) {
        pollfd in = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&in, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        ssize_t n = read(STDIN_FILENO, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Reads exactly length bytes of the body and hands them on piece by piece.
template <typename Take>
bool ReadBody(long long length, Take take)
{
    std::vector<char> piece(kPiece);
    while (length > 0) {
        size_t want = length < static_cast<long long>(piece.size()) ? static_cast<size_t>(length) : piece.size();
        ssize_t n = ReadPiece(piece.data(), want);
        if (n <= 0)
            return false;
        g_unread -= n;
        if (!take(piece.data(), static_cast<size_t>(n)))
            return false;
        length -= n;
    }
    return true;
}

bool WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Files go straight into unnamed files of the box's /tmp, which vanish with the
// process unless an action stores them; text fields stay in memory, bounded.
class FieldSink : public MultipartDecoder::Sink {
public:
    explicit FieldSink(TmpRoom *room) : room_(room) {}
    bool Begin(FormField *field) override
    {
        if (g_fields.size() >= kMaxFields)
            return false;
        if (!field->isFile)
            return true;
        field->fd = open(BoardPath("/tmp").c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        return field->fd >= 0;
    }
    bool Content(FormField *field, const char *data, size_t size) override
    {
        if (field->isFile) {
            room_->Give(size);
            return WriteAll(field->fd, data, size);
        }
        text_ += size;
        if (text_ > kMaxFieldText)
            return false;
        field->value.append(data, size);
        return true;
    }
    bool End(FormField *field) override
    {
        g_fields.push_back(std::move(*field));
        field->fd = -1;
        return true;
    }

private:
    TmpRoom *room_;
    size_t text_ = 0;
};

// The media type of CONTENT_TYPE without its parameters, compared ignoring case.
bool IsMediaType(const char *contentType, const char *type)
{
    size_t n = strlen(type);
    return strncasecmp(contentType, type, n) == 0 &&
           (contentType[n] == '\0' || contentType[n] == ';' || contentType[n] == ' ');
}

// The first field of that name, when it is (or is not) a file.
const FormField *Field(const char *name, bool isFile)
{
    for (const FormField &field : g_fields)
        if (field.name == name)
            return field.isFile == isFile ? &field : nullptr;
    return nullptr;
}

const FormField *FileField(const char *name)
{
    return Field(name, true);
}

cgiFormResultType CopyText(const std::string &text, char *result, int max)
{
    if (max <= 0)
        return cgiFormTruncated;
    size_t room = static_cast<size_t>(max) - 1;
    size_t n = text.size() < room ? text.size() : room;
    memcpy(result, text.data(), n);
    result[n] = '\0';
    return n < text.size() ? cgiFormTruncated : cgiFormSuccess;
}

int DecodeMultipartBody(const char *type, long long length)
{
    // The body's room is taken before any of it is read: a body /tmp cannot take
    // would fill it, and two that each fit alone would fill it together.
    TmpRoom room;
    if (!room.Take(length, kTmpReserve)) {
        const long long room = TmpFree() - kTmpReserve;
        return Refuse("the box has room for " + Mebibytes(room > 0 ? room : 0) + " of uploads now and this one is " +
                      Mebibytes(length) + "; try again once other uploads are done");
    }
    FieldSink sink(&room);
    MultipartDecoder decoder;
    if (!decoder.Start(type, &sink))
        return -1;
    return ReadBody(length, [&](const char *data, size_t size) { return decoder.Feed(data, size); }) &&
                   decoder.Finish()
               ? 0
               : -1;
}

int DecodeUrlEncodedBody(long long length)
{
    if (length > static_cast<long long>(kMaxUrlEncoded))
        return Refuse("a form of " + std::to_string(length) + " bytes is larger than the box takes (64 KiB)");
    std::string body;
    return ReadBody(length, [&](const char *data, size_t size) {
               body.append(data, size);
               return true;
           }) && DecodeUrlEncoded(body.data(), body.size(), &g_fields)
               ? 0
               : -1;
}

long long NowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000ll + now.tv_nsec / 1000000;
}

} // namespace

int cgiInit(void)
{
    const char *query = getenv("QUERY_STRING");
    cgiQueryString = query != nullptr ? query : "";
    g_fields.clear();
    g_refusal.clear();

    long long length = BodyLength();
    g_unread = length == kTooLong ? -1 : length;
    if (length == kTooLong)
        return Refuse("the upload is larger than the box takes: packages of up to " + Mebibytes(cgiMaxFileSize));
    if (length < 0)
        return -1;
    const char *type = getenv("CONTENT_TYPE");
    if (type == nullptr || length == 0)
        return ReadBody(length, [](const char *, size_t) { return true; }) ? 0 : -1;
    if (IsMediaType(type, "application/x-www-form-urlencoded"))
        return DecodeUrlEncodedBody(length);
    if (IsMediaType(type, "multipart/form-data"))
        return DecodeMultipartBody(type, length);
    // Any other body is not a form; the program never reads it.
    return ReadBody(length, [](const char *, size_t) { return true; }) ? 0 : -1;
}

const char *cgiRefusal(void)
{
    return g_refusal.c_str();
}

void cgiDrainBody(void)
{
    std::vector<char> piece(kPiece);
    const long long until = NowMs() + kDrainMs;
    while (g_unread != 0) {
        const long long left = until - NowMs();
        if (left <= 0)
            return;
        size_t want = g_unread > 0 && g_unread < static_cast<long long>(piece.size()) ? static_cast<size_t>(g_unread)
                                                                                       : piece.size();
        ssize_t n = ReadPiece(piece.data(), want, static_cast<int>(left < kIdleMs ? left : kIdleMs));
        if (n <= 0)
            return;
        if (g_unread > 0)
            g_unread -= n;
    }
}

cgiFormResultType cgiHeaderContentType(const char *mimeType)
{
    printf("Content-type: %s\r\n\r\n", mimeType);
    return cgiFormSuccess;
}

cgiFormResultType cgiFormString(const char *name, char *result, int max)
{
    const FormField *field = Field(name, false);
    if (field == nullptr) {
        CopyText(std::string(), result, max);
        return cgiFormNotFound;
    }
    return CopyText(field->value, result, max);
}

cgiFormResultType cgiFormFileName(const char *name, char *result, int max)
{
    const FormField *field = FileField(name);
    if (field == nullptr) {
        CopyText(std::string(), result, max);
        return cgiFormNotFound;
    }
    return CopyText(field->fileName, result, max);
}

cgiFormResultType cgiFormFileSize(const char *name, int *sizeP)
{
    const FormField *field = FileField(name);
    if (field == nullptr)
        return cgiFormNotFound;
    if (sizeP != nullptr)
        *sizeP = static_cast<int>(field->size);
    return cgiFormSuccess;
}

cgiFormResultType cgiFormFileContentType(const char *name, char *result, int max)
{
    const FormField *field = FileField(name);
    if (field == nullptr)
        return cgiFormNotFound;
    if (field->contentType.empty()) {
        CopyText(std::string(), result, max);
        return cgiFormNoContentType;
    }
    return CopyText(field->contentType, result, max);
}

cgiFormResultType cgiFormFileOpen(const char *name, cgiFilePtr *cfpp)
{
    const FormField *field = FileField(name);
    if (field == nullptr)
        return cgiFormNotFound;
    *cfpp = new (std::nothrow) cgiFile{field, 0};
    return *cfpp != nullptr ? cgiFormSuccess : cgiFormMemory;
}

cgiFormResultType cgiFormFileRead(cgiFilePtr cfp, char *buffer, int bufferSize, int *gotP)
{
    *gotP = 0;
    if (cfp == nullptr || bufferSize < 0)
        return cgiFormIO;
    size_t left = cfp->field->size - cfp->offset;
    if (left == 0)
        return cgiFormEOF;
    size_t n = left < static_cast<size_t>(bufferSize) ? left : static_cast<size_t>(bufferSize);
    ssize_t got = pread(cfp->field->fd, buffer, n, static_cast<off_t>(cfp->offset));
    if (got <= 0)
        return cgiFormIO;
    cfp->offset += static_cast<size_t>(got);
    *gotP = static_cast<int>(got);
    return cgiFormSuccess;
}

cgiFormResultType cgiFormFileClose(cgiFilePtr cfp)
{
    delete cfp;
    return cgiFormSuccess;
}

cgiFormResultType cgiFormFileStore(const char *name, const char *path, mode_t mode)
{
    const FormField *field = FileField(name);
    if (field == nullptr)
        return cgiFormNotFound;
    if (fchmod(field->fd, mode) != 0)
        return cgiFormIO;
    // A name of its own first, beside the target, then renamed over it in one step.
    const std::string from = "/proc/self/fd/" + std::to_string(field->fd);
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[32];
        snprintf(suffix, sizeof(suffix), ".upload-%d-%d", static_cast<int>(getpid()), attempt);
        const std::string temp = std::string(path) + suffix;
        if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            return cgiFormIO;
        }
        if (rename(temp.c_str(), path) != 0) {
            unlink(temp.c_str());
            return cgiFormIO;
        }
        return cgiFormSuccess;
    }
    return cgiFormIO;
}
