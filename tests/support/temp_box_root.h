// A box root of a test's own: a fresh directory under /tmp named by BOX_ROOT while
// the test runs, removed with everything in it afterwards. Entered, it is also the
// working directory, as for the box's programs, so relative box paths resolve.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class TempBoxRoot {
public:
    enum Mode { Stay, Enter };

    explicit TempBoxRoot(Mode mode = Stay)
    {
        // A death test's child runs the test again from its start and dies before
        // its destructor runs: it makes its root inside the root of the test
        // that started it, which goes with that one.
        const char *outer = getenv("BOX_ROOT");
        std::string base = outer && IsOurs(outer) ? outer : "/tmp";
        std::string tmpl = base + "/boxroot.XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        root_ = tmpl;
        setenv("BOX_ROOT", root_.c_str(), 1);
        // Every box has its flash folder and its /tmp.
        mkdir((root_ + "/customer").c_str(), 0755);
        mkdir((root_ + "/tmp").c_str(), 01777);
        if (mode == Enter) {
            char cwd[4096];
            if (getcwd(cwd, sizeof(cwd)) == nullptr || chdir(root_.c_str()) != 0) {
                perror("enter box root");
                abort();
            }
            home_ = cwd;
        }
    }
    ~TempBoxRoot()
    {
        if (!home_.empty() && chdir(home_.c_str()) != 0)
            perror("leave box root");
        nftw(root_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
        unsetenv("BOX_ROOT");
    }
    TempBoxRoot(const TempBoxRoot &) = delete;
    TempBoxRoot &operator=(const TempBoxRoot &) = delete;

    // Where a box path ("/customer/x" or "customer/x") lies on this machine; its
    // folders are made when missing.
    std::string Path(const std::string &boxPath) const
    {
        std::string rel = boxPath[0] == '/' ? boxPath : "/" + boxPath;
        for (size_t at = rel.find('/', 1); at != std::string::npos; at = rel.find('/', at + 1))
            mkdir((root_ + rel.substr(0, at)).c_str(), 0755);
        return root_ + rel;
    }
    void Write(const std::string &boxPath, const std::string &text) const
    {
        std::ofstream(Path(boxPath), std::ios::binary) << text;
    }
    std::string Read(const std::string &boxPath) const
    {
        std::ifstream in(Path(boxPath), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Exists(const std::string &boxPath) const
    {
        return access(Path(boxPath).c_str(), F_OK) == 0;
    }
    const std::string &Root() const { return root_; }

private:
    static bool IsOurs(const std::string &path)
    {
        struct stat st{};
        return path.rfind("/tmp/boxroot.", 0) == 0 && stat(path.c_str(), &st) == 0 &&
               S_ISDIR(st.st_mode);
    }
    // Everything goes, whatever fails on the way: a file system that a test
    // mounted in its root (a full disk, in the test's own mount namespace) is
    // let go of first.
    static int Remove(const char *path, const struct stat *, int, struct FTW *)
    {
        if (remove(path) != 0 && errno == EBUSY && umount2(path, MNT_DETACH) == 0)
            remove(path);
        return 0;
    }
    std::string root_;
    std::string home_;
};
