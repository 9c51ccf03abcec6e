/*
 * Takes example personalities through editor_form and check_form and compares what comes back. The
 * first test covers the squelch texts alone; the next two demand identical bytes, with and without
 * raw fields, and the last breaks three values and follows each problem to its entry.
 */
#include "web/editor_form.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "files/personality_file.hpp"
#include "text/text_form.hpp"

namespace radioprog {
namespace {

using nlohmann::json;

// The directory comes from the build, so the tests do not depend on where they are started.
const std::filesystem::path examples = RADIOPROG_EXAMPLES_DIR;

TEST(EditorForm, SquelchCodesAsTheReportPrintsThemAndBack) {
  struct Case {
    const char* text;
    const char* code;
  };
  for (const Case& c : {Case{"none", "-"}, Case{"tone 100.0", "100.0"}, Case{"tone 67.0", "67.0"},
                        Case{"digital 023", "023"}, Case{"digital 754", "754"},
                        Case{"inverted 047", "I47"}, Case{"inverted 116", "I116"}}) {
    EXPECT_EQ(squelch_code_of_text(c.text), c.code) << c.text;
    // The same pair is used both ways, so a change to one direction alone shows up here.
    EXPECT_EQ(squelch_text_of_code(c.code), c.text) << c.code;
  }
  // What a person may type as well.
  EXPECT_EQ(squelch_text_of_code(""), "none");
  // Blanks, a small "i" and missing zeros are accepted: "23" is padded to "023".
  EXPECT_EQ(squelch_text_of_code(" i047 "), "inverted 047");
  EXPECT_EQ(squelch_text_of_code("23"), "digital 023");
  // Anything else goes to the importer as it is, to be named there.
  EXPECT_EQ(squelch_text_of_code("abc"), "abc");
}

// Every example, its form made and read back unchanged: the same 3218 bytes.
TEST(EditorForm, AnUnchangedFormGivesBackTheIdenticalFile) {
  for (const char* name : {"uhf16.pers", "vhf128.pers", "vhf4.pers"}) {
    const auto read = read_personality_file((examples / name).string());
    ASSERT_TRUE(read.ok()) << name;
    const FormCheck check = check_form(editor_form(read.record));
    // Both assertions stop the test before the optional is dereferenced, which would be undefined
    // when it is empty.
    ASSERT_FALSE(check.malformed) << check.error;
    ASSERT_TRUE(check.personality) << name << ": " << check.findings.dump();
    EXPECT_EQ(check.personality->bytes(), read.record.bytes()) << name;
    EXPECT_TRUE(check.can_save());
  }
}

// Bytes that only the raw form carries survive the editor too.
TEST(EditorForm, RawFieldsComeBackByteForByte) {
  Personality p = read_personality_file((examples / "uhf16.pers").string()).record;
  p.bytes()[p.bytes().size() - 1] = 0x5A;                // a record above the model's count
  p.channel(3).set_tx_freq_bits(0x7FF8000000000001ull);  // a NaN
  const json form = editor_form(p);
  // Without this search the test could pass with no raw entry in the form, and so prove nothing
  // about them.
  bool raw_seen = false;
  for (const json& e : form["entries"])
    raw_seen = raw_seen || e["type"] == "raw";
  EXPECT_TRUE(raw_seen);
  const FormCheck check = check_form(form);
  // Importing and saving are separate: the text is read back in full although the personality is
  // then refused.
  ASSERT_TRUE(check.personality) << check.findings.dump();
  EXPECT_EQ(check.personality->bytes(), p.bytes());
  // The NaN is refused by the loadable check, beside channel 3's tx.
  ASSERT_EQ(check.findings.size(), 1u) << check.findings.dump();
  EXPECT_EQ(check.findings[0]["field"], "channel 3 tx");
}

TEST(EditorForm, ATextProblemIsTiedToTheEntryItIsIn) {
  const Personality p = read_personality_file((examples / "uhf16.pers").string()).record;
  json form = editor_form(p);
  json& entries = form["entries"];
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json& e = entries[i];
    if (e["section"] == "options" && e["key"] == "scan_hang_time_ms") {
      // Not a number, so it is written in quotes: the text stays valid TOML and the importer can
      // go on to the other two problems.
      entries[i]["value"] = "fast";
      changed.push_back(i);
    }
    if (e["section"] == "channels" && e["item"] == "12" && e["key"] == "decode") {
      entries[i]["value"] = "QX";
      changed.push_back(i);
    }
    if (e["section"] == "radio_text" && e["key"] == "2") {
      entries[i]["value"] = std::string(60, 'x');
      changed.push_back(i);
    }
  }
  // Guards the example itself: a renamed key would otherwise leave fewer values broken without
  // notice.
  ASSERT_EQ(changed.size(), 3u);
  const FormCheck check = check_form(form);
  EXPECT_FALSE(check.personality);
  ASSERT_EQ(check.findings.size(), 3u) << check.findings.dump();
  std::vector<std::size_t> tied;
  for (const json& f : check.findings) {
    EXPECT_EQ(f["kind"], "text");
    tied.push_back(f["entry"].get<std::size_t>());
  }
  // Indices were collected in rising order, while the problems may come in another; sorting
  // compares which entries are named, not their sequence.
  std::sort(tied.begin(), tied.end());
  EXPECT_EQ(tied, changed);
}

}  // namespace
}  // namespace radioprog
