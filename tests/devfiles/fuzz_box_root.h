// A box root for a fuzz target, made once and removed at exit. Each input is run
// inside it, as the programs run; in between, the working directory is libFuzzer's
// again, since it names the corpus and the crash files by relative paths.
#pragma once

#include "owned_dir.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz_box_root {

inline std::string &Root()
{
    static std::string root;
    return root;
}

inline int &Home()
{
    static int home = -1;
    return home;
}

inline void Remove()
{
    kes::test::RemoveOwnedDir(Root());
}

} // namespace fuzz_box_root

// Makes the box root with its customer/ folder. Console texts of the code under test
// go to /dev/null.
inline void MakeFuzzBoxRoot()
{
    const std::string root = kes::test::MakeOwnedDir("devfiles-fuzz.");
    const char *tmpl = root.c_str();
    if (root.empty() || mkdir((root + "/customer").c_str(), 0755) != 0)
        abort();
    fuzz_box_root::Home() = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fuzz_box_root::Home() < 0)
        abort();
    fuzz_box_root::Root() = root;
    setenv("BOX_ROOT", tmpl, 1);
    atexit(fuzz_box_root::Remove);
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
}

// Enters the box root for one input, and leaves it.
inline void EnterFuzzBoxRoot()
{
    if (chdir(fuzz_box_root::Root().c_str()) != 0)
        abort();
}

inline void LeaveFuzzBoxRoot()
{
    if (fchdir(fuzz_box_root::Home()) != 0)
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
