// A box root of a test's own: a fresh directory under /tmp named by BOX_ROOT while
// the test runs, removed with everything in it afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>

class TempBoxRoot {
public:
    TempBoxRoot()
    {
        char tmpl[] = "/tmp/boxroot.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        root_ = tmpl;
        setenv("BOX_ROOT", root_.c_str(), 1);
    }
    ~TempBoxRoot()
    {
        nftw(root_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
        unsetenv("BOX_ROOT");
    }
    TempBoxRoot(const TempBoxRoot &) = delete;
    TempBoxRoot &operator=(const TempBoxRoot &) = delete;

    // Where the box path lies on this machine; its folder is made when missing.
    std::string Path(const std::string &boxPath) const
    {
        for (size_t at = boxPath.find('/', 1); at != std::string::npos; at = boxPath.find('/', at + 1))
            mkdir((root_ + boxPath.substr(0, at)).c_str(), 0755);
        return root_ + boxPath;
    }
    const std::string &Root() const { return root_; }

private:
    static int Remove(const char *path, const struct stat *, int, struct FTW *)
    {
        return remove(path);
    }
    std::string root_;
};
