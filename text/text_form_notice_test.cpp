/*
 * Puts small files into a scratch folder and asks is_text_form_file about each, then compares
 * whole sentences from text_form_notice. The first test takes its accepted text from export_text
 * and its refused record from the same Personality's bytes, so only the form differs. The second
 * test needs no files, since the notice is built from the path alone.
 */
#include "text/text_form_notice.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "format/personality.hpp"
#include "system/testing/scratch_folder.hpp"
#include "text/text_form.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

class TextFormFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }

  std::string put(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    // Binary mode keeps line ends as given on Windows too. The unnamed stream closes at the end of
    // the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  ScratchFolder scratch_{"text_form_notice_test"};
  fs::path dir_;
};

TEST_F(TextFormFile, ATextFormIsToldFromAPersonalityFileAndFromOtherFiles) {
  Personality p;
  p.set_model_index(1);
  p.set_band_index(3);
  const std::string text = export_text(p);
  // The length is passed because the bytes hold NULs, which would end a C string early. Those NULs
  // also get the record refused under the name crew.toml.
  const std::string record(reinterpret_cast<const char*>(p.bytes().data()), p.bytes().size());
  const struct {
    const char* why;
    std::string name;
    std::string bytes;
    bool text_form;
  } cases[] = {
      {"an exported text form", "crew.txt", text, true},
      {"a text form with a value the radio cannot take", "bad",
       "band = \"UHF 440 - 470\"\n"
       "model = 99\nfoo = 1\n",
       true},
      {"a name ending in .toml, whatever it holds", "broken.toml", "not [ toml", true},
      {"a Personality file", "crew.pers", record, false},
      {"a Personality file named as a text form", "crew.toml", record, false},
      {"a Personality file cut short", "short.pers", record.substr(0, 3000), false},
      {"an empty file", "empty.pers", "", false},
      {"blank lines", "blank.pers", "\n \n", false},
      {"text that is no TOML", "notes.txt", "call the shop [on Monday\n", false},
      {"a NUL in the text", "nul.txt", text + std::string(1, '\0'), false},
      {"longer than any text form", "long.txt", "# " + std::string(2 * 1024 * 1024, 'x'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_text_form_file(put(c.name, c.bytes)), c.text_form) << c.why;
  }
  // Both names end in .toml, but the suffix counts only after the path has proved to be a regular
  // file.
  EXPECT_FALSE(is_text_form_file((dir_ / "missing.toml").string()));
  fs::create_directories(dir_ / "folder.toml");
  EXPECT_FALSE(is_text_form_file((dir_ / "folder.toml").string()));
}

TEST(TextFormNotice, NamesThePerstoolLineThatMakesThePersonalityFile) {
  const std::string said =
      " is a personality in text form, not a Personality file; make the "
      "Personality file with: perstool import ";
  const struct {
    std::string path;
    std::string command;  // after "perstool import "
  } cases[] = {
      {"crew.toml", "crew.toml crew.pers"},
      {"examples/uhf16.toml", "examples/uhf16.toml examples/uhf16.pers"},
      {"crew.txt", "crew.txt crew.txt.pers"},
      {"my crew.toml", "\"my crew.toml\" \"my crew.pers\""},
      {"it's.toml", "\"it's.toml\" \"it's.pers\""},
      {"$HOME.toml", "'$HOME.toml' '$HOME.pers'"},
      {"a'$b", "'a'\\''$b' 'a'\\''$b.pers'"},
      {"-old.toml", "-- -old.toml -old.pers"},
      {"C:\\shop\\crew.toml", "\"C:\\shop\\crew.toml\" \"C:\\shop\\crew.pers\""},
  };
  // In a'$b the $ calls for single quotes, so the name's own quote becomes '\'': close, escaped
  // quote, open again.
  for (const auto& c : cases) {
    EXPECT_EQ(text_form_notice(c.path), c.path + said + c.command);
  }
}

}  // namespace
}  // namespace radioprog
