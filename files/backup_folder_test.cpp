// The backup folder: where it is for each set of settings, the names its copies get, and that a
// copy never replaces another.
#include "files/backup_folder.hpp"

#include "format/radio_id.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// 2026-12-24 20:30:15 UTC.
const system_clock::time_point christmas_eve =
    sys_days{year{2026} / December / 24} + hours{20} + minutes{30} + seconds{15};

// The names are not compared with each other. Exact stems pin the form that makes text order time
// order: UTC, the largest unit first, every field zero-padded to a fixed width.
TEST(BackupFolder, NamesSortInTheOrderOfTheRuns) {
  using Bytes = std::vector<std::uint8_t>;
  const Bytes id{'S', 'R', '0', '1'};
  const struct {
    const char* name;
    // The time with 999 ms added still expects second 15, since fractions are cut off and not
    // rounded up.
    system_clock::time_point time;
    // A vector, because the length varies: four bytes for a radio's id, two for a file's software
    // id, none when there is no id.
    Bytes id;
    std::uint8_t model_index;
    const char* stem;
  } cases[] = {
      {"16 channels", christmas_eve, id, 1, "20261224T203015Z-SR01-16ch"},
      {"128 channels, a second before midnight", sys_days{year{2027} / January / 1} - seconds{1},
       id, 2, "20261231T235959Z-SR01-128ch"},
      {"2 channels, the first second of a year", sys_days{year{2027} / January / 1}, id, 0,
       "20270101T000000Z-SR01-2ch"},
      {"4 channels, an id no file name can show", christmas_eve + milliseconds{999},
       Bytes{'S', 0xC7, 0x0D, '/'}, 3, "20261224T203015Z-53C70D2F-4ch"},
      {"a replaced file's two software id characters", christmas_eve, Bytes{'0', '1'}, 1,
       "20261224T203015Z-01-16ch"},
      {"an id that reads as no id", christmas_eve, Bytes{'n', 'o', 'i', 'd'}, 1,
       "20261224T203015Z-6E6F6964-16ch"},
      {"no id", christmas_eve, Bytes{}, 1, "20261224T203015Z-noid-16ch"},
      {"a code that is no model", christmas_eve, Bytes{}, 9, "20261224T203015Z-noid-model9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backup_stem(c.time, c.id, c.model_index), c.stem) << c.name;
  }

  EXPECT_EQ(path_in_folder("/shop/backups", "a.pers"), "/shop/backups/a.pers");
  EXPECT_EQ(path_in_folder("/shop/backups/", "a.pers"), "/shop/backups/a.pers");
  // Without a folder the name stays relative; a separator in front would place it in the root
  // folder.
  EXPECT_EQ(path_in_folder("", "a.pers"), "a.pers");

  // A record nobody has stamped holds 0 in both characters, which reads as no id.
  Personality record;
  EXPECT_FALSE(software_id_of(record).has_value()) << "never stamped";
  // The second character stays 0, and the pair is still an id, returned with its 0.
  record.set_software_id('1', 0);
  EXPECT_EQ(software_id_of(record), (SoftwareId{'1', 0}));
}

TEST(BackupFolder, ItsPlaceFromTheSettings) {
  using Settings = std::map<std::string, std::string>;
  // The lookup hands out pointers into the map, which stays alive until the call returns. The
  // BackupFolder holds strings of its own, so the result may outlive the settings.
  const auto folder_with = [](const Settings& settings) {
    return backup_folder_from_settings([&](const char* name) -> const char* {
      const auto found = settings.find(name);
      return found == settings.end() ? nullptr : found->second.c_str();
    });
  };
  // HOME and LOCALAPPDATA are both set so that a default exists on either platform, and the named
  // folder has to win over it.
  const BackupFolder named = folder_with({{"RADIO_BACKUP_DIR", "/shop/backups"},
                                          {"HOME", "/home/tech"},
                                          {"LOCALAPPDATA", "C:\\Users\\tech\\AppData\\Local"}});
  EXPECT_EQ(named.path, "/shop/backups") << "RADIO_BACKUP_DIR comes first";
  const BackupFolder empty_setting =
      folder_with({{"RADIO_BACKUP_DIR", ""}, {"HOME", "/home/tech"}, {"LOCALAPPDATA", "C:\\L"}});
  // The expected path is asked from default_backup_folder with the same two settings instead of
  // being written out, so the check holds on POSIX and on Windows.
  EXPECT_EQ(empty_setting.path,
            default_backup_folder([](const char* name) -> const char* {
              const std::string n = name;
              return n == "HOME" ? "/home/tech" : n == "LOCALAPPDATA" ? "C:\\L" : nullptr;
            }).path)
      << "an empty RADIO_BACKUP_DIR is no setting";
  const BackupFolder none = folder_with({});
  EXPECT_EQ(none.path, "");
  // Looks only for the setting's name, as the rest of the wording belongs to the platform.
  EXPECT_NE(none.problem.find("RADIO_BACKUP_DIR"), std::string::npos) << none.problem;
}

// Each test gets a new fixture object and with it its own scratch folder. `dir_` is just a path at
// first, so a test can check that the folder gets created.
class BackupFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path() / "backups";  // made by the test where it needs it
  }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.insert(e.path().filename().string());
    return names;
  }
  // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as empty
  // text, which fails a comparison with any expected content.
  static std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  ScratchFolder scratch_{"backup_folder_test"};
  fs::path dir_;
};

// One stem is used for every copy, as when several runs fall within the same second with the same
// radio.
TEST_F(BackupFiles, ACopyNeverReplacesAnother) {
  const std::string folder = (dir_ / "deep" / "backups").string();
  // Neither `dir_` nor "deep" exists yet, so three levels have to be made in one call.
  ASSERT_TRUE(prepare_backup_folder({folder, ""}).ok()) << "created with the folders above it";
  const std::string stem = backup_stem(christmas_eve, RadioId{'S', 'R', '0', '1'}, 1);
  const std::string texts[] = {"first", "second", "third"};
  std::set<std::string> kept;
  for (const auto& text : texts) {
    const KeptCopy copy = keep_in_backup_folder(
        folder, stem, ".pers", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    ASSERT_TRUE(copy.result.ok()) << copy.result.message;
    EXPECT_EQ(content(copy.path), text);
    // A set holds a repeated name once, so finding three names below also proves that each copy
    // got its own.
    kept.insert(fs::path(copy.path).filename().string());
  }
  EXPECT_EQ(kept, (std::set<std::string>{"20261224T203015Z-SR01-16ch.pers",
                                         "20261224T203015Z-SR01-16ch-2.pers",
                                         "20261224T203015Z-SR01-16ch-3.pers"}));
  // The ending is part of the name that has to be free, so the stem already used three times is
  // available again here and gets no number.
  const KeptCopy suspect = keep_in_backup_folder(folder, stem, ".pers.suspect",
                                                 reinterpret_cast<const std::uint8_t*>("x"), 1);
  ASSERT_TRUE(suspect.result.ok()) << suspect.result.message;
  EXPECT_EQ(fs::path(suspect.path).filename(), "20261224T203015Z-SR01-16ch.pers.suspect");
}

// Each obstacle has to give its own status along with a message for the user.
TEST_F(BackupFiles, AFolderCopiesCannotGoIn) {
  fs::create_directories(dir_);
  // A regular file that stands where a folder is wanted, used both as the backup folder itself and
  // as the parent of one.
  std::ofstream((dir_ / "file").string()) << "x";
  const struct {
    const char* name;
    BackupFolder folder;
    BackupFolderStatus status;
  } cases[] = {
      {"no folder", {"", "neither RADIO_BACKUP_DIR nor HOME is set"}, BackupFolderStatus::none},
      {"a file", {(dir_ / "file").string(), ""}, BackupFolderStatus::not_a_folder},
      {"below a file",
       {(dir_ / "file" / "backups").string(), ""},
       BackupFolderStatus::cannot_create},
  };
  // On POSIX, mkdir on the file reports that the name exists, which is let pass. For "a file" the
  // folder check then finds no folder; for "below a file" the next mkdir fails, hence
  // cannot_create.
  for (const auto& c : cases) {
    const BackupFolderResult r = prepare_backup_folder(c.folder);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.message;
    EXPECT_FALSE(r.message.empty()) << c.name;
  }
  // The reason found while reading the settings has to reach the user unchanged after the fixed
  // opening words.
  EXPECT_EQ(prepare_backup_folder(cases[0].folder).message,
            "there is no backup folder: neither RADIO_BACKUP_DIR nor HOME is set");
}

}  // namespace
}  // namespace radioprog
