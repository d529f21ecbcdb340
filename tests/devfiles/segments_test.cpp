/*
 * Creates, attaches and detaches the shared memory segments for real and checks their size,
 * permissions, content and failure texts. Each test body runs in an IPC namespace of its own,
 * where the fixed keys start out unused and cannot collide with segments of the machine or of
 * another test. Data is written through one attachment and read through another, as separate
 * programs would do it.
 */
#include "segments.h"

#include "own_namespace.h"

#include <cstring>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Size and permission bits of the segment of key.
void ExpectShape(key_t key, size_t size)
{
    // Size 0 without IPC_CREAT only looks up an existing segment, so the check cannot create what
    // it is meant to find.
    int id = shmget(key, 0, 0);
    ASSERT_GE(id, 0) << key;
    shmid_ds ds;
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    // The kernel reports the size asked for, not the size rounded up to pages, so an exact
    // comparison works.
    EXPECT_EQ(ds.shm_segsz, size) << key;
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0666u) << key;
}

// Takes key with a segment too small for its users, so that their shmget fails.
void Occupy(key_t key)
{
    // Asking for more bytes than an existing segment has makes shmget fail, and one byte is less
    // than any of the tested segments needs. IPC_EXCL makes the helper itself fail if the key is
    // already taken.
    ASSERT_GE(shmget(key, 1, IPC_CREAT | IPC_EXCL | 0600), 0);
}

TEST(SegmentsTest, ConfigSegmentIsMadeByNetinitAndFoundByWebconf)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        EXPECT_EQ(ConfigSegmentOpen(), nullptr);  // before netinit ran

        ConfigSegment *made = nullptr;
        int id = -1;
        ASSERT_EQ(ConfigSegmentCreate(&made, &id), 0);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(shmget(CONFIG_SHM_KEY, 0, 0), id);
        ExpectShape(CONFIG_SHM_KEY, 1040);
        made->changed = 0;
        made->shmId = id;
        // 16 is the length of the text without its terminating zero.
        ASSERT_EQ(ConfigSegmentStoreText(made, "{\"version\":\"V1\"}", 16), 0);
        EXPECT_EQ(ConfigSegmentDetach(made), 0);

        // A System V segment stays until it is removed, so the text is still there after the last
        // detach.
        ConfigSegment *found = ConfigSegmentOpen();
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->text, "{\"version\":\"V1\"}");
        EXPECT_EQ(found->shmId, id);
        EXPECT_EQ(SegmentDetach(found), 0);

        // A second netinit run reuses the segment.
        ConfigSegment *again = nullptr;
        int id2 = -1;
        ASSERT_EQ(ConfigSegmentCreate(&again, &id2), 0);
        EXPECT_EQ(id2, id);
        // The old text is still readable, so creating must not clear a segment that already
        // exists.
        EXPECT_STREQ(again->text, "{\"version\":\"V1\"}");
    });
}

TEST(SegmentsTest, ConfigSegmentFailureTexts)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        Occupy(CONFIG_SHM_KEY);
        ConfigSegment *segment = nullptr;
        int id = -1;
        CaptureStdout();
        EXPECT_EQ(ConfigSegmentCreate(&segment, &id), -1);
        EXPECT_EQ(GetCapturedStdout(), "shmget() failed.\n");
        EXPECT_EQ(ConfigSegmentOpen(), nullptr);

        ConfigSegment local;
        CaptureStdout();
        // A local variable is not the start of an attached segment, so shmdt refuses it.
        EXPECT_EQ(ConfigSegmentDetach(&local), -1);
        EXPECT_EQ(GetCapturedStdout(), "shmdt() failed.\n");
    });
}

TEST(SegmentsTest, HdcpStatusIsSharedByItsTwoUsers)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        HdcpStatusSegment *writer = HdcpStatusSegmentAttach();  // creates it
        HdcpStatusSegment *reader = HdcpStatusSegmentAttach();  // finds it
        ASSERT_NE(writer, nullptr);
        ASSERT_NE(reader, nullptr);
        ExpectShape(HDCP_SHM_KEY, 2);
        // The two attachments are separate mappings of one segment, so what is stored through
        // writer must show through reader.
        writer->status = 1;
        writer->changed = 1;
        EXPECT_EQ(reader->changed, 1);
        EXPECT_EQ(reader->status, 1);
        EXPECT_EQ(SegmentDetach(writer), 0);
        EXPECT_EQ(SegmentDetach(reader), 0);
    });
}

TEST(SegmentsTest, HdcpStatusFailureText)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        Occupy(HDCP_SHM_KEY);
        CaptureStdout();
        EXPECT_EQ(HdcpStatusSegmentAttach(), nullptr);
        EXPECT_EQ(GetCapturedStdout(), "hdmi hdcp status, shmget failed!! \n");
    });
}

TEST(SegmentsTest, ClientTableOutlivesItsAttachments)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        ClientTableSegment *table = ClientTableSegmentAttach();
        ASSERT_NE(table, nullptr);
        ExpectShape(CLIENT_SHM_KEY, 1028);
        // The kernel hands out a new segment filled with zeros, which reads as an empty table.
        EXPECT_EQ(table->count, 0);
        ASSERT_EQ(ClientTableAppend(table, 0x0701A8C0), 0);
        EXPECT_EQ(SegmentDetach(table), 0);

        table = ClientTableSegmentAttach();  // a restarted mediacast
        ASSERT_NE(table, nullptr);
        // Attaching again must not reset the count, or the client added before would be lost.
        EXPECT_EQ(table->count, 1);
        EXPECT_EQ(table->address[0], 0x0701A8C0u);
    });
}

TEST(SegmentsTest, ClientTableFailureText)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        Occupy(CLIENT_SHM_KEY);
        CaptureStdout();
        EXPECT_EQ(ClientTableSegmentAttach(), nullptr);
        std::string out = GetCapturedStdout();
        EXPECT_EQ(out.rfind("func(ClientTableSegmentAttach),line[", 0), 0u) << out;
        EXPECT_NE(out.find("],shmget is failed!\n"), std::string::npos) << out;
    });
}

} // namespace
