// Stored rows: what a row block keeps, and that a rejected row leaves the
// rows and the column maxima exactly as they were.
#include "protocol/row_data.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/protocol_bytes.h"

namespace corvanta {
namespace {

bool Append(RowData& rows, const std::string& packet, std::uint32_t* maxLengths) {
  return rows.AppendRow(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size(), maxLengths);
}

TEST(RowData, RejectedRowChangesNeitherRowsNorMaxima) {
  RowData rows(3);
  std::uint32_t maxLengths[3] = {0, 0, 0};
  ASSERT_TRUE(Append(rows, test::Row({"ab", std::nullopt, ""}), maxLengths));
  // The first two values are fine and longer than any before; the third runs
  // past the packet.
  const std::string broken = test::Row({std::string(300, 'x'), "abcdef"}) + "\x05" "ab";
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(Append(rows, broken, maxLengths));
  EXPECT_EQ(1u, rows.RowCount());
  EXPECT_EQ(2u, maxLengths[0]);
  EXPECT_EQ(0u, maxLengths[1]);
  EXPECT_EQ(0u, maxLengths[2]);

  ASSERT_TRUE(Append(rows, test::Row({"c", std::string("d\0e", 3), std::nullopt}), maxLengths));
  EXPECT_EQ(2u, rows.RowCount());
  EXPECT_EQ(3u, maxLengths[1]);
  const char* values[3];
  std::uint32_t lengths[3];
  rows.Row(0, values, lengths);
  EXPECT_STREQ("ab", values[0]);
  EXPECT_EQ(nullptr, values[1]);
  EXPECT_STREQ("", values[2]);
  rows.Row(1, values, lengths);
  EXPECT_STREQ("c", values[0]);
  EXPECT_EQ(std::string("d\0e", 3), std::string(values[1], lengths[1]));
  EXPECT_EQ(nullptr, values[2]);
  EXPECT_EQ(0u, lengths[2]);
}

}  // namespace
}  // namespace corvanta
