// The backup folder on POSIX: under the user's XDG data folder, made for the user alone.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "files/backup_folder.hpp"
#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// Goes through backup_folder_from_settings with RADIO_BACKUP_DIR never set, so each case falls
// through to the POSIX default. The HOME with a trailing slash also shows that joining does not
// double the separator.
TEST(BackupFolderPosix, UnderTheUsersDataFolder) {
  using Settings = std::map<std::string, std::string>;
  const struct {
    const char* name;
    Settings settings;
    // Empty where no folder can be found; a problem text is then expected, and in the other cases
    // none.
    const char* folder;
  } cases[] = {
      {"XDG_DATA_HOME",
       {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/tech"}},
       "/data/radioprog/backups"},
      {"a relative XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/tech"}},
       "/home/tech/.local/share/radioprog/backups"},
      {"an empty XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/home/tech/"}},
       "/home/tech/.local/share/radioprog/backups"},
      {"HOME alone", {{"HOME", "/home/tech"}}, "/home/tech/.local/share/radioprog/backups"},
      {"nothing", {{"HOME", ""}}, ""},
  };
  for (const auto& c : cases) {
    const BackupFolder folder = backup_folder_from_settings([&](const char* name) -> const char* {
      const auto found = c.settings.find(name);
      // A name not in the map reads as unset (null), while one mapped to "" reads as set but
      // empty; the code under test must pass over both.
      return found == c.settings.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(folder.path, c.folder) << c.name;
    EXPECT_EQ(folder.problem.empty(), *c.folder != '\0') << c.name;
  }
}

// Follows links and reports a failed stat as a test failure under the path's name, without
// stopping the test.
mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  // Drops the file type bits and keeps the permissions with the set-id and sticky bits, so the
  // result compares directly with 0700.
  return status.st_mode & 07777;
}

TEST(BackupFolderPosix, MadeForTheUserAloneAndAnExistingOneKeepsItsMode) {
  const ScratchFolder scratch("backup_folder_posix_test");
  const fs::path dir = scratch.path();
  fs::create_directories(dir / "shared");
  ::chmod((dir / "shared").c_str(), 0755);
  // With a mask of 022, folders asked for with 0777 would come out as 0755, while 0700 passes
  // unchanged, so the modes below show what was asked for. The mask belongs to the whole process
  // and is put back afterwards.
  const mode_t mask = ::umask(022);
  EXPECT_TRUE(prepare_backup_folder({(dir / "data" / "radioprog" / "backups").string(), ""}).ok());
  EXPECT_TRUE(prepare_backup_folder({(dir / "shared").string(), ""}).ok());
  ::umask(mask);
  // The folders above the last one must be private too, not just the backup folder itself.
  EXPECT_EQ(mode_of(dir / "data"), 0700u);
  EXPECT_EQ(mode_of(dir / "data" / "radioprog"), 0700u);
  EXPECT_EQ(mode_of(dir / "data" / "radioprog" / "backups"), 0700u);
  EXPECT_EQ(mode_of(dir / "shared"), 0755u);

  // A folder no new file can be made in (root may write anywhere: not checked then).
  fs::create_directories(dir / "locked");
  ::chmod((dir / "locked").c_str(), 0500);
  if (::geteuid() != 0) {
    const BackupFolderResult locked = prepare_backup_folder({(dir / "locked").string(), ""});
    EXPECT_EQ(locked.status, BackupFolderStatus::not_writable) << locked.message;
  }
  ::chmod((dir / "locked").c_str(), 0700);
  fs::remove_all(dir);
}

// A backup's next name that is a link, dangling or not, is taken: the copy goes under the name
// after it, inside the folder, and nothing is written where the link leads.
TEST(BackupFolderPosix, ANameThatIsALinkIsTakenAndTheCopyGoesUnderTheNext) {
  // mkdtemp writes the name it chose over the X's, so the string has to be modifiable and holds
  // the real path afterwards.
  std::string pattern = ::testing::TempDir() + "backup_link_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const fs::path folder = dir / "backups";
  fs::create_directory(folder);
  // A relative target is resolved from the link's own folder, so this leads to victim.pers in
  // `dir`, outside the backup folder.
  fs::create_symlink("../victim.pers", folder / "stem.pers");
  fs::create_symlink("../victim.pers", folder / "stem-2.pers");
  // A link to itself can never be resolved: following it fails with a loop error instead of "no
  // such file", yet the name must still count as taken.
  fs::create_symlink(folder / "stem-3.pers", folder / "stem-3.pers");
  const std::string text = "copy";
  const KeptCopy copy =
      keep_in_backup_folder(folder.string(), "stem", ".pers",
                            reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  ASSERT_TRUE(copy.result.ok()) << copy.result.message;
  EXPECT_EQ(fs::path(copy.path), folder / "stem-4.pers");
  EXPECT_FALSE(fs::is_symlink(copy.path));
  EXPECT_EQ(fs::file_size(copy.path), text.size());
  // symlink_status looks at the name itself, so even a dangling link there would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "victim.pers")));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace radioprog
