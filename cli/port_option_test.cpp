#include "cli/port_option.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.hpp"

namespace radioprog {
namespace {

struct Parsed {
  std::optional<int> exit_code;
  std::string err;
  PortOptions options;
};

Parsed parse(const std::vector<std::string>& args, bool several = false) {
  CLI::App app("", "demo");
  set_up_command_line(app, {"demo [options] FILE", "Does nothing.", "  0   done\n", ""});
  std::string file;
  app.add_option("FILE", file)->type_name("");
  Parsed p;
  add_port_options(app, p.options, several);
  std::vector<std::string> argv{"demo"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::ostringstream out, err;
  p.exit_code = parse_command_line(app, argv, out, err);
  p.err = err.str();
  return p;
}

TEST(PortOption, TakesAComPortOrADeviceAndRefusesAComPortThatCannotBe) {
  const struct {
    std::vector<std::string> args;
    std::optional<int> exit_code;
    std::string port;
  } cases[] = {
      {{"--port", "COM2", "a.pers"}, std::nullopt, "COM2"},
      {{"--port=2", "a.pers"}, std::nullopt, "2"},
      {{"--port", "/dev/ttyUSB0", "a.pers"}, std::nullopt, "/dev/ttyUSB0"},
      {{"--port", "\\\\.\\COM12", "a.pers"}, std::nullopt, "\\\\.\\COM12"},
      {{"--port", "COM255"}, std::nullopt, "COM255"},
      {{"a.pers"}, std::nullopt, ""},
      {{"--port", "COM0", "a.pers"}, exit_usage, ""},
      {{"--port", "com256", "a.pers"}, exit_usage, ""},
      {{"--port", "0"}, exit_usage, ""},
      {{"--port", ""}, exit_usage, ""},
      {{"--port"}, exit_usage, ""},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    const std::string line = c.args.size() > 1 ? c.args[1] : c.args[0];
    EXPECT_EQ(p.exit_code, c.exit_code) << line << ": " << p.err;
    if (!c.exit_code) {
      EXPECT_EQ(p.options.port, c.port) << line;
    }
  }
  EXPECT_NE(parse({"--port", "COM0"}).err.find("\"COM0\" is no COM port (COM1 to COM255)"),
            std::string::npos);
  EXPECT_TRUE(parse({"--list-ports"}).options.list_ports);
}

// A program that runs a bench on several cables takes --port again, each once, in order, every
// one checked; the others refuse a second.
TEST(PortOption, SeveralPortsOnlyWhereAProgramTakesThem) {
  const Parsed two = parse({"--port", "COM1", "--port", "/dev/ttyUSB1", "a.pers"}, true);
  EXPECT_EQ(two.exit_code, std::nullopt) << two.err;
  EXPECT_EQ(two.options.ports, (std::vector<std::string>{"COM1", "/dev/ttyUSB1"}))
      << "one value each: FILE is not taken for a port";
  EXPECT_EQ(parse({"--port", "COM1", "--port", "COM0", "a.pers"}, true).exit_code, exit_usage);
  EXPECT_EQ(parse({"--port", "COM1", "--port", "COM2", "a.pers"}).exit_code, exit_usage);
}

TEST(PortOption, ListsEachPortOnALineOrSaysThatThereIsNone) {
  const SettingLookup nothing_set = [](const char*) -> const char* { return nullptr; };
  std::ostringstream out, err;
  EXPECT_EQ(list_ports("demo", {}, nothing_set, out, err), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(),
            "demo: no serial device found (a USB serial adapter shows once it is plugged in)\n");

  std::ostringstream listed, quiet;
  const std::vector<FoundPort> ports = {
      {"/dev/serial/by-id/usb-A", "/dev/ttyUSB0", {"/dev/serial/by-id/usb-A", "/dev/ttyUSB0"}},
      {"/dev/ttyUSB0", "", {"/dev/ttyUSB0"}}};
  EXPECT_EQ(list_ports("demo", ports, nothing_set, listed, quiet), 0);
  EXPECT_EQ(listed.str(), found_port_line(ports[0], nothing_set) + "\n" +
                              found_port_line(ports[1], nothing_set) + "\n");
  EXPECT_EQ(quiet.str(), "");
}

TEST(PortOption, AnIgnoredArgumentThatNamesAComPortGetsAHintToPort) {
  const struct {
    std::vector<std::string> ignored;
    std::string notice;
  } cases[] = {
      {{"COM2"},
       "writeradio: ignoring the extra argument \"COM2\" (to use COM2, name it with --port "
       "COM2)"},
      {{"b.pers", "com3"},
       "writeradio: ignoring the extra arguments \"b.pers\" \"com3\" (to use COM3, name it with "
       "--port COM3)"},
      {{"b.pers"}, "writeradio: ignoring the extra argument \"b.pers\""},
      {{"COM0"}, "writeradio: ignoring the extra argument \"COM0\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ignored_arguments_notice("writeradio", c.ignored), c.notice);
  }
}

}  // namespace
}  // namespace radioprog
