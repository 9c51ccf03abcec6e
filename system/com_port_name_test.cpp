/*
 * Gives com_port_number texts it must accept or refuse and compares the whole optional, so a wrong
 * number and a wrongly accepted text both fail.
 */
#include "system/com_port_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace radioprog {
namespace {

TEST(ComPortNumber, ComNInAnyCaseOrTheNumberAlone) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> number;
  } cases[] = {
      {"COM1", 1},
      {"com2", 2},
      {"Com12", 12},
      {"7", 7},
      {"COM255", 255},
      {"255", 255},
      {"COM0", std::nullopt},
      {"0", std::nullopt},
      {"COM256", std::nullopt},
      {"COM", std::nullopt},
      {"", std::nullopt},
      {"COM 2", std::nullopt},
      {"COM2 ", std::nullopt},
      {"COM-1", std::nullopt},
      {"COM+1", std::nullopt},
      {"COM1234", std::nullopt},
      {"/dev/ttyUSB0", std::nullopt},
      {"\\\\.\\COM3", std::nullopt},
      {"COMx", std::nullopt},
      {"2a", std::nullopt},
  };
  // The refusals come from different checks: "COM1234" leaves four digits, over the limit of
  // three, while "COM256" parses and fails the range. "COM" alone is too short to lose its prefix,
  // so its letters fail as a number.
  for (const auto& c : cases) {
    EXPECT_EQ(com_port_number(c.text), c.number) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace radioprog
