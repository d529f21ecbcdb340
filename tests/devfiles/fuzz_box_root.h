// A box root for a fuzz target, made once and removed at exit; the target works in
// it as the programs do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz_box_root {

inline std::string &Root()
{
    static std::string root;
    return root;
}

inline void Remove()
{
    std::string cmd = "rm -rf " + Root();
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", Root().c_str());
}

} // namespace fuzz_box_root

// Makes the box root with its customer/ folder and enters it. Console texts of the
// code under test go to /dev/null.
inline void EnterFuzzBoxRoot()
{
    char tmpl[] = "/tmp/devfiles-fuzz.XXXXXX";
    if (mkdtemp(tmpl) == nullptr || mkdir((std::string(tmpl) + "/customer").c_str(), 0755) != 0 ||
        chdir(tmpl) != 0)
        abort();
    fuzz_box_root::Root() = tmpl;
    setenv("BOX_ROOT", tmpl, 1);
    atexit(fuzz_box_root::Remove);
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
}

// Replaces a file of the box root with data.
inline void WriteBoxFile(const char *path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path, "wb");
    if (f == nullptr)
        abort();
    if (size > 0 && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
}
