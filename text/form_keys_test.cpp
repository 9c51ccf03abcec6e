/*
 * Checks the key and section tables from two sides: against the bold names in the manual page, and
 * against the entries that the export yields. For the page, the TEXT FORM section is cut out, its
 * bold words are sorted into keys and sections, and these sets are compared with sets built from
 * the tables. For the export, personalities filled with 0xFF apart from the model are turned into
 * entries, whose names must be in the same tables and whose greatest depth must equal deepest_key.
 */
#include "text/form_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "text/text_form.hpp"

namespace radioprog::form {
namespace {

// The TEXT FORM section of personality(5), as scdoc source.
std::string text_form_section_of_the_man_page() {
  std::ifstream in(std::string(RADIOPROG_MAN_DIR) + "/personality.5.scd");
  std::stringstream page;
  page << in.rdbuf();
  const std::string text = page.str();
  const auto start = text.find("\n# TEXT FORM\n");
  // A page that cannot be opened gives an empty text and ends here too; the caller's check for an
  // empty key set then fails the test.
  if (start == std::string::npos) return {};
  // The search starts one past the newline that opens this heading, or it would find the heading
  // itself. A subheading ("## ") does not end the section, since the pattern needs a space right
  // after the first "#".
  const auto end = text.find("\n# ", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct Documented {
  std::set<std::string> keys;      // bold names such as *tx\_squelch*
  std::set<std::string> sections;  // bold headers such as *[tone\_tables]*
  bool raw_suffix = false;         // *\_raw*
};

bool is_key_name(const std::string& word) {
  if (word.empty() || word[0] < 'a' || word[0] > 'z') return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// What the page sets in bold: a lower-case name is a key, a name in brackets a section (a name
// followed by "(" is a reference to another page).
Documented documented() {
  Documented d;
  const std::string section = text_form_section_of_the_man_page();
  std::size_t at = 0;
  while (true) {
    const auto open = section.find('*', at);
    if (open == std::string::npos) break;
    const auto close = section.find('*', open + 1);
    if (close == std::string::npos) break;
    at = close + 1;
    std::string word = section.substr(open + 1, close - open - 1);
    // Takes out the backslash of each escaped underscore, so "tx\_squelch" becomes "tx_squelch".
    for (auto escape = word.find("\\_"); escape != std::string::npos; escape = word.find("\\_"))
      word.erase(escape, 1);
    const bool reference = at < section.size() && section[at] == '(';
    // "_raw" starts with an underscore, so is_key_name refuses it and it needs a flag of its own.
    if (word == std::string(raw_suffix)) d.raw_suffix = true;
    if (!reference && is_key_name(word)) d.keys.insert(word);
    // Only the part before the first dot is checked as a name, since a dot is no key character;
    // the whole is stored, so "[channels.mode_2]" gives "channels.mode_2".
    if (word.size() > 2 && word.front() == '[' && word.back() == ']' &&
        is_key_name(word.substr(
            1, word.find('.') == std::string::npos ? word.size() - 2 : word.find('.') - 1)))
      d.sections.insert(word.substr(1, word.size() - 2));
  }
  return d;
}

std::set<std::string> table_keys() {
  std::set<std::string> keys;
  for (const Key& k : top_level.keys)
    keys.insert(std::string(k.name));
  for (const Section& s : sections)
    for (const Key& k : s.keys)
      keys.insert(std::string(k.name));
  return keys;
}

std::set<std::string> table_sections() {
  std::set<std::string> names;
  for (const Section& s : sections)
    names.insert(std::string(s.name));
  for (int mode = 1; mode <= mode_count; ++mode)
    names.insert(std::string(channels.name) + "." + mode_table_name(mode));
  return names;
}

TEST(FormKeys, TheManPageDocumentsEveryKeyAndSectionAndNoOther) {
  const Documented page = documented();
  ASSERT_FALSE(page.keys.empty()) << "no TEXT FORM section in personality.5.scd";
  const std::set<std::string> keys = table_keys();
  for (const auto& k : keys)
    EXPECT_TRUE(page.keys.count(k)) << "personality(5) does not document the key " << k;
  for (const auto& k : page.keys)
    EXPECT_TRUE(keys.count(k)) << "personality(5) documents " << k << ", which is no key";
  const std::set<std::string> names = table_sections();
  for (const Section& s : sections)
    EXPECT_TRUE(page.sections.count(std::string(s.name)))
        << "personality(5) does not document [" << s.name << "]";
  // One mode table is enough on the page, while the loop below accepts that of any mode.
  EXPECT_TRUE(page.sections.count(std::string(channels.name) + "." + mode_table_name(1)));
  for (const auto& s : page.sections)
    EXPECT_TRUE(names.count(s)) << "personality(5) documents [" << s << "], which is no section";
  EXPECT_TRUE(page.raw_suffix) << "personality(5) does not explain the _raw keys";
}

// Every key the export writes, raw forms included, is in the table and no deeper than the
// scan before toml++ lets through.
TEST(FormKeys, EveryExportedKeyIsInTheTableAndNoDeeperThanTheDeepest) {
  const std::set<std::string> keys = table_keys();
  int deepest = 0;
  for (const int model : {0, 1, 2, 3, 9}) {
    Personality p;
    std::fill(p.bytes().begin(), p.bytes().end(), std::uint8_t{0xFF});  // every field raw
    p.set_model_index(static_cast<std::uint8_t>(model));
    for (const FormEntry& e : form_entries(p)) {
      // Counts names: section "channels.mode_8", an item and a key give 1 dot + 1 + 1 + 1 = 4; a
      // key at the top level gives 1.
      const int depth = static_cast<int>(std::count(e.section.begin(), e.section.end(), '.')) +
                        (e.section.empty() ? 0 : 1) + (e.item.empty() ? 0 : 1) + 1;
      deepest = std::max(deepest, depth);
      // A key that starts with a digit is a number, which no table lists, so only its depth is
      // checked.
      const bool numbered = !e.key.empty() && e.key[0] >= '0' && e.key[0] <= '9';
      std::string name = e.key;
      if (e.raw && name.ends_with(raw_suffix)) name.resize(name.size() - raw_suffix.size());
      if (!numbered) {
        EXPECT_TRUE(keys.count(name)) << e.key << " in [" << e.section << "]";
      }
    }
  }
  EXPECT_EQ(deepest, deepest_key);
}

}  // namespace
}  // namespace radioprog::form
