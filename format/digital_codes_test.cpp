#include "format/digital_codes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace radioprog {
namespace {

struct LookupCase {
  std::uint16_t stored_value;
  std::uint16_t code;
  std::uint16_t inverted;
  const char* why;
};

TEST(DigitalCodes, LookupsAnswerFromTheFirstMatchingRow) {
  const LookupCase cases[] = {
      {19, 23, 47, "row 1, the first row"},
      {48, 116, 754, "row 17, a stored value that is not the octal reading"},
      {10, 645, 325, "rows 73 and 105 share 10: row 73 wins, never code 526"},
      {3, 446, 255, "row 99, the smallest stored value, late in the table"},
      {243, 662, 466, "row 75, the largest stored value"},
      {238, 356, 212, "row 98, the last octal row"},
      {9, 523, 246, "row 104, next to the duplicate"},
      {0, 0, 0, "no row holds 0"},
      {1, 0, 0, "no row holds 1"},
      {11, 0, 0, "no row holds 11"},
      {244, 0, 0, "just above the largest stored value"},
      {4095, 0, 0, "the largest 12-bit value"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code_number_of(c.stored_value), c.code) << c.stored_value << ": " << c.why;
    EXPECT_EQ(inverted_code_of(c.stored_value), c.inverted) << c.stored_value << ": " << c.why;
  }
}

TEST(DigitalCodes, EveryRowButTheSecondTenIsFoundByItsStoredValue) {
  const auto& table = digital_code_table();
  for (int row = 1; row <= digital_code_row_count; ++row) {
    const auto& r = table[row - 1];
    if (row == 105) continue;  // its stored value 10 is answered by row 73
    EXPECT_EQ(code_number_of(r.stored_value), r.code_number) << "row " << row;
    EXPECT_EQ(inverted_code_of(r.stored_value), r.inverted_code_number) << "row " << row;
  }
}

// The table's known shape; a typo in any one row breaks at least one of these.
TEST(DigitalCodes, TableHasItsKnownShape) {
  const auto& table = digital_code_table();
  auto row = [&](int n) { return table[n - 1]; };

  std::set<int> codes;
  for (const auto& r : table) {
    codes.insert(r.code_number);
    EXPECT_LT(r.code_number, 1000);
    for (int n = r.code_number; n > 0; n /= 10)
      EXPECT_LE(n % 10, 7) << r.code_number;
  }
  EXPECT_EQ(codes.size(), 105u) << "code numbers must all differ";

  // Rows 1-84 ascend, except 565 standing in row 72 between 632 and 645.
  for (int n = 2; n <= 84; ++n) {
    if (n == 72 || n == 73) continue;
    EXPECT_LT(row(n - 1).code_number, row(n).code_number) << "row " << n;
  }
  EXPECT_EQ(row(71).code_number, 632);
  EXPECT_EQ(row(72).code_number, 565);
  EXPECT_EQ(row(73).code_number, 645);
  for (int n = 86; n <= 105; ++n) {
    EXPECT_LT(row(n - 1).code_number, row(n).code_number) << "row " << n;
  }

  // Exactly these rows hold the code number read as octal as their stored value.
  std::vector<int> octal_rows;
  for (int n = 1; n <= 16; ++n)
    octal_rows.push_back(n);
  for (int n = 18; n <= 28; ++n)
    octal_rows.push_back(n);
  for (int n : {31, 33, 35, 40, 42, 43, 44, 46, 47})
    octal_rows.push_back(n);
  for (int n = 85; n <= 98; ++n)
    octal_rows.push_back(n);
  ASSERT_EQ(octal_rows.size(), 50u);
  for (int n = 1; n <= 105; ++n) {
    int as_octal = 0;
    for (int d = 100; d > 0; d /= 10)
      as_octal = as_octal * 8 + (row(n).code_number / d) % 10;
    const bool listed = std::count(octal_rows.begin(), octal_rows.end(), n) == 1;
    EXPECT_EQ(row(n).stored_value == as_octal, listed) << "row " << n;
  }

  // Stored values differ, except 10 in rows 73 and 105.
  std::map<int, std::vector<int>> rows_of_value;
  for (int n = 1; n <= 105; ++n)
    rows_of_value[row(n).stored_value].push_back(n);
  for (const auto& [value, rows] : rows_of_value) {
    if (value == 10) {
      EXPECT_EQ(rows, (std::vector<int>{73, 105}));
    } else {
      EXPECT_EQ(rows.size(), 1u) << "stored value " << value;
    }
  }

  // The inverted column pairs codes both ways (the inverse of 023 is 047 and of 047 is 023),
  // except in these rows, whose numbers are printed as listed all the same.
  const std::set<int> unpaired{21, 31, 44, 59, 66, 70, 73, 74, 83, 87, 90, 91, 104};
  std::map<int, int> row_of_code;
  for (int n = 1; n <= 105; ++n)
    row_of_code[row(n).code_number] = n;
  for (int n = 1; n <= 105; ++n) {
    const auto it = row_of_code.find(row(n).inverted_code_number);
    const bool paired =
        it != row_of_code.end() && row(it->second).inverted_code_number == row(n).code_number;
    EXPECT_EQ(paired, unpaired.count(n) == 0) << "row " << n;
  }
  EXPECT_EQ(row(31).inverted_code_number, 133);
  EXPECT_EQ(row(21).inverted_code_number, 223);
  EXPECT_EQ(row(91).inverted_code_number, 518);
  EXPECT_EQ(row(105).inverted_code_number, 325);
}

}  // namespace
}  // namespace radioprog

namespace radioprog {
namespace {

// A code typed by a person comes back as the stored value whose report shows that code, for
// every stored value the table holds; codes no row holds give nothing.
TEST(DigitalCodeReverseLookup, EveryPrintedCodeGivesBackItsStoredValue) {
  for (const auto& r : digital_code_table()) {
    const auto digital = stored_value_of_code(code_number_of(r.stored_value));
    ASSERT_TRUE(digital.has_value());
    EXPECT_EQ(*digital, r.stored_value) << "code " << r.code_number;
    const auto inverted = stored_value_of_inverted_code(inverted_code_of(r.stored_value));
    ASSERT_TRUE(inverted.has_value());
    EXPECT_EQ(inverted_code_of(*inverted), inverted_code_of(r.stored_value))
        << "inverted code " << r.inverted_code_number;
  }
  EXPECT_EQ(stored_value_of_code(23), std::optional<std::uint16_t>(19));
  EXPECT_EQ(stored_value_of_code(526), std::optional<std::uint16_t>(10));
  EXPECT_EQ(stored_value_of_inverted_code(47), std::optional<std::uint16_t>(19));
  EXPECT_EQ(stored_value_of_code(0), std::nullopt);
  EXPECT_EQ(stored_value_of_code(999), std::nullopt);
  EXPECT_EQ(stored_value_of_inverted_code(0), std::nullopt);
}

}  // namespace
}  // namespace radioprog
