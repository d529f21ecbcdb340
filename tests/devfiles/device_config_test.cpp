#include "device_config.h"
#include "version_stamp.h"

#include "box_root.h"

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

const char kConfig[] = "/customer/device_config.ini";

class DeviceConfigTest : public BoxRootTest {
protected:
    // Files of /customer other than those named: a write leaves no temporary.
    std::vector<std::string> Strays(std::initializer_list<std::string> known)
    {
        std::vector<std::string> strays;
        std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(Path("/customer").c_str()), closedir);
        while (dirent *entry = readdir(dir.get())) {
            std::string name = entry->d_name;
            if (name != "." && name != ".." && std::find(known.begin(), known.end(), name) == known.end())
                strays.push_back(name);
        }
        return strays;
    }
};

TEST_F(DeviceConfigTest, ReadsTheWholeFile)
{
    std::string text = R"({"a":"b"})" + std::string(3000, ' ') + "\n";
    Write(kConfig, text);
    std::string read = "old";
    ASSERT_TRUE(ReadConfigFile(Path(kConfig).c_str(), &read));
    EXPECT_EQ(read, text);

    Write(kConfig, "");
    ASSERT_TRUE(ReadConfigFile(Path(kConfig).c_str(), &read));
    EXPECT_EQ(read, "");

    EXPECT_FALSE(ReadConfigFile(Path("/customer/missing.ini").c_str(), &read));
}

TEST_F(DeviceConfigTest, WritesAndCopiesReplaceTheFileWhole)
{
    Write(kConfig, R"({"version":"old"})");
    ASSERT_EQ(DeviceConfigWrite("{\"a\":1}", 7), 0);
    EXPECT_EQ(Read(kConfig), "{\"a\":1}");

    Write("/customer/device_config_default.ini", R"({"version":"default"})");
    ASSERT_EQ(DeviceConfigCopyFrom(kDefaultConfigFile), 0);
    EXPECT_EQ(Read(kConfig), R"({"version":"default"})");

    // Nothing to copy from: the configuration stays as it was.
    EXPECT_EQ(DeviceConfigCopyFrom(kFactoryConfigFile), -1);
    EXPECT_EQ(Read(kConfig), R"({"version":"default"})");
    EXPECT_EQ(Strays({"device_config.ini", "device_config_default.ini"}), std::vector<std::string>());
}

// A box root without /tmp has no lock to give: nothing is written without it.
TEST_F(DeviceConfigTest, NoWriteWithoutTheLock)
{
    Write(kConfig, R"({"version":"V1.0_H00_A00"})");
    ASSERT_EQ(rmdir(Path("/tmp").c_str()), 0);
    errno = 0;
    EXPECT_EQ(DeviceConfigWrite("{}", 2), -1);
    EXPECT_EQ(errno, ENOLCK);
    CaptureStdout();
    EXPECT_EQ(StampVersion('A', "08"), -1);
    GetCapturedStdout();
    EXPECT_EQ(Read(kConfig), R"({"version":"V1.0_H00_A00"})");
}

// The stamp is a write like a save: it waits for the lock another process holds,
// and it replaces the file rather than writing into the one a save may be
// replacing at that moment.
TEST_F(DeviceConfigTest, StampWaitsForTheLockAndReplacesTheFile)
{
    const std::string before = R"({"version":"V1.0_H00_A00","netinfo":{"ip":"1.2.3.4"}})";
    Write(kConfig, before);
    int old = open(Path(kConfig).c_str(), O_RDONLY);
    ASSERT_GE(old, 0);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        DeviceConfigLock lock;
        char c = lock.held() ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        pause();  // until the test ends it
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    pid_t stamper = fork();
    ASSERT_GE(stamper, 0);
    if (stamper == 0) {
        fclose(stdout);
        _exit(StampVersion('A', "08") == 0 ? 0 : 1);
    }
    // Held elsewhere: the stamp has not written after a while.
    usleep(300 * 1000);
    int status = 0;
    EXPECT_EQ(waitpid(stamper, &status, WNOHANG), 0);
    EXPECT_EQ(Read(kConfig), before);

    kill(holder, SIGKILL);  // a holder that dies lets the lock go
    waitpid(holder, nullptr, 0);
    ASSERT_EQ(waitpid(stamper, &status, 0), stamper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string after = before;
    after.replace(after.find("A00"), 3, "A08");
    EXPECT_EQ(Read(kConfig), after);
    // The file that was there before the stamp still holds its old text.
    char text[256] = {};
    ASSERT_EQ(pread(old, text, sizeof(text) - 1, 0), static_cast<ssize_t>(before.size()));
    EXPECT_EQ(text, before);
    close(old);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(Strays({"device_config.ini"}), std::vector<std::string>());
}

} // namespace
