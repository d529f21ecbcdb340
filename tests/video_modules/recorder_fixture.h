// The video modules over the recording media library: the pipeline loaded from
// the test's keys, the consumer binding nothing itself, and the library calls
// each step makes.
#pragma once

#include "mi_recorder.h"
#include "mi_recorder_video.h"
#include "video_pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

namespace videotest {

class RecorderTest : public testing::Test {
protected:
    void SetUp() override
    {
        testing::FLAGS_gtest_death_test_style = "threadsafe";
        mirec::Reset();
        mirec::ResetVideo();
        RegisterModuleClasses();
        Sys::SetModuleClass(42, &Sys::MakeModule<SelfBinding>);
        NoteTo() = mirec::Note;
    }
    void TearDown() override
    {
        pipeline_.reset();
        NoteTo() = nullptr;
    }

    // Loads the pipeline and forgets the calls that loading made.
    void Load(const VideoKeys &keys)
    {
        pipeline_.reset();
        pipeline_.reset(new LoadedPipeline(VideoIni(keys).c_str()));
        mirec::ClearCalls();
    }

    // The calls of one step, and what it printed.
    template <typename Step>
    std::vector<std::string> CallsOf(Step step, std::string *printed = nullptr)
    {
        mirec::ClearCalls();
        testing::internal::CaptureStdout();
        step();
        std::string out = testing::internal::GetCapturedStdout();
        if (printed != nullptr)
            *printed = out;
        return mirec::Calls();
    }

    template <class T>
    T *Find(const char *name)
    {
        T *module = LoadedPipeline::Find<T>(name);
        EXPECT_NE(module, nullptr) << name;
        return module;
    }

private:
    std::unique_ptr<LoadedPipeline> pipeline_;
};

// For death tests: what the dying step prints reaches the matcher.
inline void ConsoleToStderr()
{
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

}  // namespace videotest
