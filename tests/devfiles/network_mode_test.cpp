/*
 * Checks how two marker files select mode 150 or 200. A marker counts by being there, not by its
 * content, so the tests create, rename and remove files in the box root and compare the mode after
 * each step.
 */
#include "network_mode.h"

#include "box_root.h"

namespace {

const char k150[] = "customer/network_mod_150.ini";
const char k200[] = "customer/network_mod_200.ini";

class NetworkModeTest : public BoxRootTest {};

TEST_F(NetworkModeTest, OnlyThe200MarkerAloneMeans200)
{
    struct Case {
        bool has150, has200;
        int mode;
    } cases[] = {
        {false, false, 150}, {true, false, 150}, {false, true, 200}, {true, true, 150},
    };
    for (const Case &c : cases) {
        // The cases share one box root, so the markers of the case before must go first.
        unlink(Path(k150).c_str());
        unlink(Path(k200).c_str());
        if (c.has150)
            Write(k150, "");
        if (c.has200)
            Write(k200, "");
        EXPECT_EQ(CurrentNetworkMode(), c.mode) << c.has150 << c.has200;
        EXPECT_EQ(NetworkModeMarkerExists(150), c.has150);
        EXPECT_EQ(NetworkModeMarkerExists(200), c.has200);
    }
}

TEST_F(NetworkModeTest, ButtonChangesOfTheMarkers)
{
    EXPECT_EQ(NetworkModeMarkerCreate(200), 0);
    EXPECT_EQ(CurrentNetworkMode(), 200);
    EXPECT_EQ(Read(k200), "");
    Write(k200, "kept");
    EXPECT_EQ(NetworkModeMarkerCreate(200), 0);  // touch keeps the content
    EXPECT_EQ(Read(k200), "kept");

    EXPECT_EQ(NetworkModeMarkerMove(200, 150), 0);
    EXPECT_TRUE(Exists(k150));
    EXPECT_FALSE(Exists(k200));
    EXPECT_EQ(CurrentNetworkMode(), 150);
    EXPECT_EQ(NetworkModeMarkerMove(200, 150), -1);  // nothing to move

    EXPECT_EQ(NetworkModeMarkerMove(150, 200), 0);
    EXPECT_EQ(CurrentNetworkMode(), 200);

    // 100 has no marker of its own: both calls must fail and leave the 200 marker from the last
    // move in place.
    EXPECT_EQ(NetworkModeMarkerCreate(100), -1);
    EXPECT_EQ(NetworkModeMarkerMove(200, 100), -1);
    EXPECT_FALSE(NetworkModeMarkerExists(100));
    EXPECT_TRUE(Exists(k200));
}

} // namespace
