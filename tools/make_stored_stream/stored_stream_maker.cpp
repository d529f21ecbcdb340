/*
 * Turns a line of text into a file of encoded pictures, each behind its own header. The raw
 * picture goes into a temporary file, because the encoder run takes its input by path; the run
 * writes into memory and reports where each encoded picture lies there. Those offsets then drive
 * the writing of the records to a side file, which is renamed over the target once it is complete.
 */
#include "stored_stream_maker.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "stored_stream.h"
#include "stream_run.h"
#include "text_picture.h"

namespace storedstream {

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct CloseFile {
    void operator()(FILE *file) const { fclose(file); }
};
typedef std::unique_ptr<FILE, CloseFile> FilePtr;

// A temporary file that goes with its owner.
class TempFile {
public:
    TempFile()
    {
        const char *dir = getenv("TMPDIR");
        path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/stored_stream.XXXXXX";
        // mkstemp creates the file and writes the chosen name over the six X, so it needs the
        // string's own buffer. An empty path_ marks failure, for the caller and for the
        // destructor.
        int fd = mkstemp(&path_[0]);
        if (fd < 0)
            path_.clear();
        else
            close(fd);
    }
    ~TempFile()
    {
        if (!path_.empty())
            unlink(path_.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

bool WriteAll(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FilePtr file(fopen(path.c_str(), "wb"));
    // fclose flushes what is still buffered and can fail on a full disk, so its result counts too.
    // release() keeps the deleter from closing the file a second time.
    return file && fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
           fclose(file.release()) == 0;
}

int Fail(const char *what, const std::string &path)
{
    fprintf(stderr, "make_stored_stream: %s %s: %s\n", what, path.c_str(), strerror(errno));
    return -1;
}

}  // namespace

int MakeStoredStream(const StoredStreamSettings &settings, const std::string &outPath)
{
    if (settings.width < 16 || settings.height < 16 || settings.width % 2 != 0 ||
        settings.height % 2 != 0 || settings.frames <= 0) {
        fprintf(stderr, "make_stored_stream: %dx%d, %d frames: not a picture size and count\n",
                settings.width, settings.height, settings.frames);
        return -1;
    }
    TempFile picture;
    if (picture.Path().empty())
        return Fail("cannot make a temporary file for", "the picture");
    if (!WriteAll(picture.Path(), TextPicture(settings.text, settings.width, settings.height)))
        return Fail("cannot write", picture.Path());

    simstream::StreamSettings run;
    run.codec = settings.codec;
    run.width = settings.width;
    run.height = settings.height;
    run.fps = settings.fps;
    run.frames = settings.frames;
    run.gop = static_cast<uint32_t>(settings.frames);
    run.input = picture.Path();
    run.paced = false;
    char *encoded = nullptr;
    size_t encodedBytes = 0;
    FILE *memory = open_memstream(&encoded, &encodedBytes);
    if (memory == nullptr)
        return Fail("cannot keep the stream of", outPath);
    simstream::StreamReport report;
    MI_S32 rc = simstream::RunStream(run, memory, &report);
    // The buffer pointer and size are only dependable after a flush or close, so the stream is
    // closed before either is used. The buffer then belongs to the caller and is released with
    // free.
    fclose(memory);
    std::unique_ptr<char, decltype(&free)> encodedOwner(encoded, &free);
    if (rc != MI_SUCCESS || report.pictures != settings.frames) {
        fprintf(stderr, "make_stored_stream: encoder run gave %d of %d pictures, error:%x\n",
                report.pictures, settings.frames, static_cast<unsigned>(rc));
        return -1;
    }

    const std::string partPath = outPath + ".part";
    FilePtr out(fopen(partPath.c_str(), "wb"));
    if (!out)
        return Fail("cannot write", partPath);
    bool written = true;
    for (const simstream::StreamRecord &stream : report.streams) {
        const stStoredFrameHeader_t header = StoredFrameHeader(stream.bytes);
        // The first failure stops all further writes, and the range check keeps the copy inside
        // the encoded buffer.
        written = written && stream.offset + stream.bytes <= encodedBytes &&
                  fwrite(&header, sizeof(header), 1, out.get()) == 1 &&
                  fwrite(encoded + stream.offset, 1, stream.bytes, out.get()) == stream.bytes;
    }
    // fclose stands first so that it runs even when a write has already failed.
    written = fclose(out.release()) == 0 && written;
    if (!written || rename(partPath.c_str(), outPath.c_str()) != 0) {
        // unlink may change errno, which Fail still has to print.
        int error = errno;
        unlink(partPath.c_str());
        errno = error;
        return Fail("cannot write", outPath);
    }
    return 0;
}

}  // namespace storedstream
