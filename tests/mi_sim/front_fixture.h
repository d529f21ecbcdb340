// Shared pieces of the tests of the simulated SoC's front stages: one box root
// for the whole test program (BOX_ROOT is set before any thread starts and
// never changes), the virtual source's control file in it, and the way the
// supervisor reads the statistics tables.
#pragma once

#include "owned_dir.h"
#include <ftw.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "sim/front/hdmi_source.h"

namespace fronttest {

class BoxRootEnvironment : public ::testing::Environment {
public:
    BoxRootEnvironment() {
        root_ = kes::test::MakeOwnedDir("kes_mi_front_");
        if (root_.empty())
            abort();
        owner_ = getpid();
        setenv("BOX_ROOT", root_.c_str(), 1);
    }
    void TearDown() override { Remove(); }
    // Also when the program ends without running a test (ctest asks it for its
    // list of tests); never from a child, whose parent still uses it.
    void Remove() {
        if (getpid() != owner_ || root_.empty())
            return;
        kes::test::RemoveOwnedDir(root_);
        root_.clear();
    }
    const std::string &Root() const { return root_; }

private:
    std::string root_;
    pid_t owner_ = -1;
};

inline BoxRootEnvironment &Box() {
    static BoxRootEnvironment *env = [] {
        auto *made = new BoxRootEnvironment();
        ::testing::AddGlobalTestEnvironment(made);
        atexit([] { Box().Remove(); });
        return made;
    }();
    return *env;
}

// Made before main, so that BOX_ROOT is set before any thread runs.
inline BoxRootEnvironment &kBoxAtStart = Box();

// Replaces the control file as the control tool does (new file, rename).
inline void WriteControl(const std::string &text) {
    const std::string path = misim::HdmiSourceControlPath();
    mkdir((Box().Root() + "/sim").c_str(), 0755);
    const std::string temp = path + ".tmp";
    std::ofstream(temp, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(rename(temp.c_str(), path.c_str()), 0);
}

inline void Plug(MI_U16 width, MI_U16 height, MI_U32 fps) {
    misim::HdmiSourceState state;
    state.connected = true;
    state.width = width;
    state.height = height;
    state.fps = fps;
    WriteControl(misim::HdmiSourceFormat(state));
}

inline void Unplug() {
    unlink(misim::HdmiSourceControlPath().c_str());
}

inline std::string ReadBoxFile(const std::string &relative) {
    std::ifstream file(Box().Root() + "/" + relative, std::ios::binary);
    std::ostringstream all;
    all << file.rdbuf();
    return all.str();
}

// The supervisor's reading of the tables: -1 when its header is not there.
inline int SensorFps(const std::string &table) {
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t col = line.find("fps");
        if (col == std::string::npos)
            continue;
        std::string next;
        if (!std::getline(lines, next))
            return 0;
        const size_t from = col == 0 ? 0 : col - 1;
        return from < next.size() ? atoi(next.substr(from, 5).c_str()) : 0;
    }
    return -1;
}

inline int VencFps(const std::string &table) {
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t col = line.find("Fps_1s");
        if (col == std::string::npos)
            continue;
        std::string next;
        if (!std::getline(lines, next))
            return 0;
        return col < next.size() ? atoi(next.substr(col, 5).c_str()) : 0;
    }
    return -1;
}

// -1 while the "Output port" block or its value is missing.
inline int VifFps(const std::string &table) {
    std::istringstream lines(table);
    std::string line;
    int state = 0;
    while (std::getline(lines, line)) {
        if (state == 0 && line.find("Output port") != std::string::npos) {
            state = 1;
        } else if (state == 1 && line.find("GetFrame/Ms") != std::string::npos) {
            state = 2;
        } else if (state == 2) {
            const size_t slash = line.find('/');
            if (slash != std::string::npos)
                return slash >= 2 ? atoi(line.substr(slash - 2, 2).c_str()) : 0;
        }
    }
    return -1;
}

}  // namespace fronttest
