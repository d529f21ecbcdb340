// A throw-away box root for one test: BOX_ROOT names it, it is the working
// directory (so relative box paths resolve), and it holds customer/.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class BoxRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/devfiles.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ASSERT_EQ(system(("mkdir -p " + root_ + "/customer").c_str()), 0);
        setenv("BOX_ROOT", root_.c_str(), 1);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        cwd_ = cwd;
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
        ASSERT_EQ(system(("rm -rf " + root_).c_str()), 0);
        unsetenv("BOX_ROOT");
    }

    // A file of the box, by its path relative to the box root.
    std::string Path(const std::string &box) const { return root_ + "/" + box; }
    void Write(const std::string &box, const std::string &text) const
    {
        std::ofstream(Path(box), std::ios::binary) << text;
    }
    std::string Read(const std::string &box) const
    {
        std::ifstream in(Path(box), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Exists(const std::string &box) const { return access(Path(box).c_str(), F_OK) == 0; }

    std::string root_;
    std::string cwd_;
};
