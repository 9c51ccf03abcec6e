/*
 * Checks the search for serial devices against a temporary folder tree, and the listing line
 * against a table of settings. The fixture builds a fresh tree before each of its tests and
 * removes it afterwards; its helpers add devices, kernel entries and stable links, and names()
 * runs the search on what is there at that moment. The line test needs no files, since its ports
 * and its lookup are made in memory.
 */
#include "line/port_list_posix.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// A folder standing for /dev and /sys/class/tty, with device names as plain files.
class FakeDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/port_list_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The search reports link targets in resolved form, so the root must be resolved too: if /tmp
    // were itself a link, the expected paths would otherwise differ from the found ones.
    root_ = fs::canonical(dir);
    // Only dev is created here. The sys folder appears with the first uart() call, so a test that
    // makes none runs without the kernel's folder.
    places_ = {root_ / "dev", root_ / "sys"};
    fs::create_directories(places_.dev);
  }
  void TearDown() override { fs::remove_all(root_); }

  // An empty plain file is enough, because the search goes by names and never opens a device.
  void device(const std::string& name) { std::ofstream(places_.dev / name) << ""; }
  void uart(const std::string& name, const char* type) {
    fs::create_directories(places_.sys_tty / name);
    std::ofstream(places_.sys_tty / name / "type") << type << "\n";
  }
  void by_id(const std::string& name, const std::string& target) {
    fs::create_directories(places_.dev / "serial" / "by-id");
    // A relative target counts from the link's own folder: "../../ttyUSB2" climbs out of
    // serial/by-id to dev/ttyUSB2.
    fs::create_symlink(target, places_.dev / "serial" / "by-id" / name);
  }
  std::string dev(const std::string& name) const { return (places_.dev / name).string(); }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& port : find_serial_ports_in(places_))
      found.push_back(port.name);
    return found;
  }

  fs::path root_;
  PortSearchPlaces places_;
};

TEST_F(FakeDevices, StableNamesFirstThenUsbAdaptersThenTheSerialPortsThatHaveAUart) {
  // ttyUSB10 is made before ttyUSB2 and also sorts before it as text, so only ordering by number
  // passes. The names without a known prefix followed by digits alone must be left out.
  for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "tty0",
                           "ttyUSB", "ttyUSBx", "console", "ttyS3x"})
    device(name);
  uart("ttyS0", "4");  // a 16550A
  uart("ttyS1", "0");  // a placeholder the kernel makes without a port
  // ttyS2 has no type: nothing says there is no port behind it.
  by_id("usb-FTDI_FT232R_USB_UART_B-if00-port0", "../../ttyUSB2");
  by_id("usb-Prolific_A-if00-port0", "../../ttyUSB10");
  // ttyUSB7 was never made, so the link cannot be resolved and must not be listed.
  by_id("usb-gone-if00-port0", "../../ttyUSB7");  // an adapter that was pulled out
  EXPECT_EQ(names(),
            (std::vector<std::string>{
                (places_.dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_B-if00-port0").string(),
                (places_.dev / "serial/by-id/usb-Prolific_A-if00-port0").string(),
                dev("ttyUSB2"),
                dev("ttyUSB10"),
                dev("ttyACM0"),
                dev("ttyS0"),
                dev("ttyS2"),
            }));
  const auto ports = find_serial_ports_in(places_);
  EXPECT_EQ(ports[0].stands_for, dev("ttyUSB2"));
  // Index 2 is the first entry after the two working links, ttyUSB2 itself.
  EXPECT_EQ(ports[2].aliases, (std::vector<std::string>{dev("ttyUSB2"), ports[0].name}))
      << "the device is also opened by its stable name";
}

TEST_F(FakeDevices, WithoutTheKernelsFolderEverySerialPortCounts) {
  device("ttyS0");
  device("ttyS1");
  EXPECT_EQ(names(), (std::vector<std::string>{dev("ttyS0"), dev("ttyS1")}));
}

TEST_F(FakeDevices, NothingFound) {
  EXPECT_TRUE(names().empty());
  // A missing folder must give an empty list, not an exception.
  places_.dev = root_ / "no such folder";
  EXPECT_TRUE(names().empty());
}

// What --list-ports prints of each: the name first, the device it stands for, and the COM port
// whose device it is (by default, or by RADIO_COM<n>).
TEST(FoundPortLine, NameDeviceAndComPort) {
  // COM2 and COM3 share one device, so its line must show both; COM4 is set by a stable name,
  // which must match through the aliases whichever name is listed first.
  const std::map<std::string, std::string> settings{{"RADIO_COM3", "/dev/ttyUSB0"},
                                                    {"RADIO_COM2", "/dev/ttyUSB0"},
                                                    {"RADIO_COM4", "/dev/serial/by-id/usb-B"}};
  const SettingLookup lookup = [&](const char* name) -> const char* {
    const auto it = settings.find(name);
    // The pointer leads into the map's own string, which stays valid because the map is const and
    // outlives the lookup.
    return it == settings.end() ? nullptr : it->second.c_str();
  };
  const struct {
    FoundPort port;
    const char* line;
  } cases[] = {
      {{"/dev/ttyS0", "", {"/dev/ttyS0"}}, "/dev/ttyS0  (COM1)"},
      {{"/dev/ttyS1", "", {"/dev/ttyS1"}}, "/dev/ttyS1"},  // COM2 is set to another device
      {{"/dev/ttyS7", "", {"/dev/ttyS7"}}, "/dev/ttyS7  (COM8)"},
      {{"/dev/ttyUSB0", "", {"/dev/ttyUSB0"}}, "/dev/ttyUSB0  (COM2, COM3)"},
      {{"/dev/serial/by-id/usb-B", "/dev/ttyUSB1", {"/dev/serial/by-id/usb-B", "/dev/ttyUSB1"}},
       "/dev/serial/by-id/usb-B  -> /dev/ttyUSB1  (COM4)"},
      {{"/dev/ttyUSB1", "", {"/dev/ttyUSB1", "/dev/serial/by-id/usb-B"}}, "/dev/ttyUSB1  (COM4)"},
      {{"/dev/ttyACM0", "", {"/dev/ttyACM0"}}, "/dev/ttyACM0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(found_port_line(c.port, lookup), c.line);
  }
}

}  // namespace
}  // namespace radioprog
