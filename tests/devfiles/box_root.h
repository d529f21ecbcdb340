// A throw-away box root for one test, entered as the programs enter theirs.
#pragma once

#include "temp_box_root.h"

#include <gtest/gtest.h>

#include <string>

class BoxRootTest : public ::testing::Test {
protected:
    std::string Path(const std::string &box) const { return box_.Path(box); }
    void Write(const std::string &box, const std::string &text) const { box_.Write(box, text); }
    std::string Read(const std::string &box) const { return box_.Read(box); }
    bool Exists(const std::string &box) const { return box_.Exists(box); }

    TempBoxRoot box_{TempBoxRoot::Enter};
};
