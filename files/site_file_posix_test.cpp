// The Site file as something that is not a regular file, on a POSIX system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/site_file.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

TEST(PosixSiteFile, AFifoIsTakenAsMissingWithAWarningAndNeverWaitedFor) {
  char dir[] = "/tmp/site_fifo_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const fs::path root = dir;
  fs::create_directories(root / "zel");
  const fs::path fifo = root / "zel" / "zel.ovr";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string warning;
  EXPECT_EQ(read_site_port(root, &warning), 1);  // opening it would wait for a writer
  EXPECT_EQ(warning, "the Site file " + fifo.string() +
                         " is a FIFO, not a regular file; it is taken as missing and COM1 is used");
  fs::remove_all(root);
}

TEST(PosixSiteFile, ADeviceIsTakenAsMissingWithAWarning) {
  char dir[] = "/tmp/site_device_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const fs::path root = dir;
  fs::create_directories(root / "zel");
  fs::create_symlink("/dev/zero", root / "zel" / "zel.ovr");
  std::string warning;
  EXPECT_EQ(read_site_port(root, &warning), 1);
  EXPECT_NE(warning.find("is a device, not a regular file"), std::string::npos) << warning;
  fs::remove_all(root);
}

}  // namespace
}  // namespace radioprog
