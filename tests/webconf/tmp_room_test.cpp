// The room a request body takes in the box's /tmp before it is read: a second body
// finds it taken, and it is handed back as the body's bytes land elsewhere, so
// what has been stored is never counted twice.
#include "tmp_room.h"

#include "own_namespace.h"
#include "temp_box_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace {

const long long kMiB = 1 << 20;

TEST(TmpRoom, TakenRoomIsTheBodysAloneAndHandedBackAsItLands)
{
    InOwnNamespaces(CLONE_NEWNS, [] {
        TempBoxRoot box{TempBoxRoot::Enter};
        box.Path("/tmp/x");
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(mount("tmpfs", box.Path("/tmp").c_str(), "tmpfs", 0, "size=16m"), 0);
        const long long empty = TmpFree();
        {
            TmpRoom first;
            ASSERT_TRUE(first.Take(10 * kMiB, kMiB));
            EXPECT_LE(TmpFree(), empty - 10 * kMiB);
            // What is left is less than a second body of the same size needs.
            TmpRoom second;
            EXPECT_FALSE(second.Take(10 * kMiB, kMiB));
            EXPECT_TRUE(second.Take(4 * kMiB, kMiB));
        }
        EXPECT_EQ(TmpFree(), empty);

        // The first body's bytes land in a file of their own, handed back as they go.
        TmpRoom room;
        ASSERT_TRUE(room.Take(10 * kMiB, kMiB));
        const long long taken = TmpFree();
        int fd = open(box.Path("/tmp/upload").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        std::vector<char> piece(16 << 10, 'u');
        for (long long written = 0; written < 8 * kMiB; written += static_cast<long long>(piece.size())) {
            room.Give(piece.size());
            ASSERT_EQ(write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        }
        close(fd);
        // Within a page of what it was: the stored bytes only took the room handed back.
        EXPECT_GE(TmpFree(), taken - 2 * sysconf(_SC_PAGESIZE));
    });
}

} // namespace
