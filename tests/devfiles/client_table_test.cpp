/*
 * Checks the client table and the configuration text, two structures with a fixed memory layout,
 * through the functions that change them. The table is a count followed by address slots:
 * appending fills the slot at the count, and removing moves later entries down. Tests zero or
 * junk-fill a segment first, so that bytes a function leaves alone can be told from those it
 * writes.
 */
#include "segments.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>

namespace {

// The address stays in network byte order, so its octets lie in memory as they are written.
uint32_t Address(const char *dotted)
{
    in_addr a;
    EXPECT_EQ(inet_pton(AF_INET, dotted, &a), 1);
    return a.s_addr;
}

TEST(ClientTableTest, AddressesKeepTheirOctetOrder)
{
    ClientTableSegment table;
    memset(&table, 0, sizeof(table));
    ASSERT_EQ(ClientTableAppend(&table, Address("192.168.1.7")), 0);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&table);
    // The count comes first as four little-endian bytes, then the octets of the first address.
    const uint8_t want[] = {1, 0, 0, 0, 192, 168, 1, 7};
    EXPECT_EQ(memcmp(bytes, want, sizeof(want)), 0);
}

TEST(ClientTableTest, DepartingClientsCloseTheGap)
{
    ClientTableSegment table;
    memset(&table, 0, sizeof(table));
    const uint32_t a = Address("10.0.0.1"), b = Address("10.0.0.2"), c = Address("10.0.0.3");
    for (uint32_t x : {a, b, c})
        ASSERT_EQ(ClientTableAppend(&table, x), 0);

    // Removing b moves c from slot 2 to slot 1 and leaves the old copy behind, so readers must go
    // by the count.
    ASSERT_EQ(ClientTableRemove(&table, 1), 0);
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(table.address[0], a);
    EXPECT_EQ(table.address[1], c);
    EXPECT_EQ(table.address[2], c);  // past the end: not cleared

    ASSERT_EQ(ClientTableRemove(&table, 1), 0);  // the last one
    EXPECT_EQ(table.count, 1);
    EXPECT_EQ(table.address[1], 0u);

    // Index 1 equals the count here, so it is just past the last client.
    for (int index : {-1, 1, 200})
        EXPECT_EQ(ClientTableRemove(&table, index), -1) << index;
    EXPECT_EQ(table.count, 1);
}

TEST(ClientTableTest, HoldsAtMost254Clients)
{
    ClientTableSegment table;
    memset(&table, 0, sizeof(table));
    for (int i = 0; i < 254; i++)
        ASSERT_EQ(ClientTableAppend(&table, static_cast<uint32_t>(i + 1)), 0) << i;
    EXPECT_EQ(ClientTableAppend(&table, 999), -1);
    EXPECT_EQ(table.count, 254);
    // The slot after the last permitted client exists but stays unused.
    EXPECT_EQ(table.address[254], 0u);

    // A count left by other software above the limit is kept within the slots.
    table.count = 255;
    EXPECT_EQ(ClientTableAppend(&table, 999), -1);
    EXPECT_EQ(ClientTableRemove(&table, 0), 0);
    EXPECT_EQ(table.count, 254);
    EXPECT_EQ(table.address[0], 2u);
}

TEST(ConfigSegmentTest, TextMustFitWithItsTerminator)
{
    // Filled with junk so that the terminator at 1023 must come from the store itself, not from
    // earlier zeros.
    ConfigSegment segment;
    memset(&segment, 'x', sizeof(segment));
    std::string text(1023, 'a');
    ASSERT_EQ(ConfigSegmentStoreText(&segment, text.c_str(), text.size()), 0);
    EXPECT_EQ(segment.text[1023], '\0');
    EXPECT_EQ(std::string(segment.text), text);

    std::string big(1024, 'b');
    EXPECT_EQ(ConfigSegmentStoreText(&segment, big.c_str(), big.size()), -1);
    EXPECT_EQ(std::string(segment.text), text);  // unchanged
}

} // namespace
