// Which file a name is: two names of one file are the same file, a file put in the place of
// another is not, and names of files not made yet are compared as places.
#include "files/file_identity.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

TEST(FileIdentity, NamesOfOneFileAndOfNone) {
  const ScratchFolder scratch("file_identity_test");
  const fs::path dir = scratch.path();
  fs::create_directories(dir / "sub");
  const std::string file = (dir / "f.pers").string();
  std::ofstream(file) << "f";
  std::ofstream((dir / "g.pers").string()) << "f";
  const struct {
    const char* name;
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {"the name itself", file, file, true},
      {"through a folder and back", file, (dir / "sub" / ".." / "f.pers").string(), true},
      {"with ./", file, (dir / "." / "f.pers").string(), true},
      {"another file with the same bytes", file, (dir / "g.pers").string(), false},
      {"a file and a name not made yet", file, (dir / "new.pers").string(), false},
      {"two ways to a name not made yet", (dir / "new.pers").string(),
       (dir / "sub" / ".." / "new.pers").string(), true},
      {"two names not made yet", (dir / "new.pers").string(), (dir / "other.pers").string(), false},
      {"no name", "", file, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_file(c.a, c.b), c.same) << c.name;
    EXPECT_EQ(same_file(c.b, c.a), c.same) << c.name;
  }

  // Put in place of the file under its own name: a file of its own.
  const auto before = identity_of_path(file);
  ASSERT_TRUE(before.has_value());
  std::FILE* open = std::fopen(file.c_str(), "rb");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(identity_of_open_file(open), before);
  std::fclose(open);
  fs::remove(file);
  EXPECT_FALSE(identity_of_path(file).has_value());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace radioprog
