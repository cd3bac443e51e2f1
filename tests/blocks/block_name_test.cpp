/*
 * Table-driven checks of scanBlockName: each case gives a file name and either the number and type
 * word it must scan to, or no value when it must be rejected. The cases pin down signs, leading
 * zeros, whitespace before the number and before the type, where the type word ends, the full
 * int64 range, and a case-sensitive prefix.
 */
#include "blocks/block_name.h"

#include <gtest/gtest.h>

namespace nft {
namespace {

struct NameCase {
  std::string name;
  std::optional<std::int64_t> index;  // nothing: the name does not scan
  std::string blockType;
};

// Shows each instance in test output by its quoted name instead of a raw dump of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.name); }


class ScanBlockNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ScanBlockNameTest, ReadsNumberAndTypeWord) {
  const NameCase& c = GetParam();
  const std::optional<BlockName> scanned = scanBlockName(c.name);
  ASSERT_EQ(scanned.has_value(), c.index.has_value()) << c.name;
  // A name expected to fail ends here; blockType is unused for rejected cases.
  if (!scanned) return;
  EXPECT_EQ(scanned->index, *c.index) << c.name;
  EXPECT_EQ(scanned->blockType, c.blockType) << c.name;
}

// Whitespace may precede the number and the type word, and the word ends at whitespace; a newline
// anywhere, a space between the number and its underscore, or a type of only whitespace rejects
// the name, and one past INT64_MAX is rejected rather than wrapped.
INSTANTIATE_TEST_SUITE_P(
    Names, ScanBlockNameTest,
    ::testing::Values(
        NameCase{"block_0_genesis.jpg", 0, "genesis.jpg"},
        NameCase{"block_1_encrypted.bin", 1, "encrypted.bin"},
        NameCase{"block_+3_a", 3, "a"},
        NameCase{"block_-1_a", -1, "a"},
        NameCase{"block_007_a", 7, "a"},
        NameCase{"block_1_a b", 1, "a"},
        NameCase{"block_1_2_3", 1, "2_3"},
        NameCase{"block_ 4_ z", 4, "z"},
        NameCase{"block_\t\xC2\xA0\xE3\x80\x80" "5_\xE2\x80\xA8w", 5, "w"},  // Unicode spaces
        NameCase{"block_6_x\xC2\x85y", 6, "x"},        // U+0085 ends the word
        NameCase{"block_6_x\xFFy", 6, "x\xFFy"},        // a stray byte does not
        NameCase{"block_9223372036854775807_m", 9223372036854775807, "m"},
        NameCase{"block_-9223372036854775808_m", INT64_MIN, "m"},
        NameCase{"block_x_encrypted.bin", std::nullopt, ""},
        NameCase{"block_3_", std::nullopt, ""},
        NameCase{"block_3x_encrypted", std::nullopt, ""},
        NameCase{"block__3_x", std::nullopt, ""},
        NameCase{"block_+-3_x", std::nullopt, ""},
        NameCase{"block_4 _x", std::nullopt, ""},
        NameCase{"block_3", std::nullopt, ""},
        NameCase{"block_", std::nullopt, ""},
        NameCase{"block_9223372036854775808_m", std::nullopt, ""},
        NameCase{"block_\n1_a", std::nullopt, ""},
        NameCase{"block_1_\nz", std::nullopt, ""},
        NameCase{"block_1_ \r\nz", std::nullopt, ""},
        NameCase{"block_1_  ", std::nullopt, ""},
        NameCase{"Block_1_encrypted.bin", std::nullopt, ""}));

}  // namespace
}  // namespace nft
