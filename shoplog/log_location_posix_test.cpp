/*
 * Checks on a POSIX system where the shop log is placed, with settings taken from a map instead of
 * the real environment, so that the result does not depend on the machine. One table covers the
 * place per user alone, the other the precedence of option, setting and default.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shoplog/log_location.hpp"

namespace radioprog {
namespace {

// The map is moved into the returned lookup, which hands out pointers into its own strings. They
// stay valid only as long as that lookup object lives, which here is the whole call under test.
SettingLookup settings(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> const char* {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : found->second.c_str();
  };
}

TEST(ShopLogLocation, ThePlacePerUser) {
  const struct {
    std::map<std::string, std::string> settings;
    std::optional<std::string> path;
  } cases[] = {
      {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/tech"}}, "/data/radioprog/shop.sqlite"},
      {{{"HOME", "/home/tech"}}, "/home/tech/.local/share/radioprog/shop.sqlite"},
      // An empty or relative XDG_DATA_HOME is ignored.
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/tech"}},
       "/home/tech/.local/share/radioprog/shop.sqlite"},
      {{{"XDG_DATA_HOME", "data"}, {"HOME", "/home/tech"}},
       "/home/tech/.local/share/radioprog/shop.sqlite"},
      {{{"XDG_DATA_HOME", "data"}}, std::nullopt},
      {{}, std::nullopt},
      // LOCALAPPDATA is Windows' place, not this one's.
      {{{"LOCALAPPDATA", "/c/Users/tech/AppData/Local"}}, std::nullopt},
  };
  // Both sides are optionals, so a missing path must be expected as such and does not pass as an
  // empty string.
  for (const auto& c : cases) {
    const auto path = default_shop_log_path(settings(c.settings));
    EXPECT_EQ(path ? std::optional(path->string()) : std::nullopt, c.path);
  }
}

TEST(ShopLogLocation, TheOptionThenTheSettingThenThePlacePerUser) {
  using Kind = LogLocation::Kind;
  // The first two cases set more than one source at once, so they fail if the order of precedence
  // changes. `what` names the case in a failure message.
  const struct {
    const char* what;
    std::string option;
    bool no_log;
    std::map<std::string, std::string> settings;
    Kind kind;
    std::string path;
  } cases[] = {
      {"--log",
       "mine.sqlite",
       false,
       {{"RADIO_LOG", "/shop/log.sqlite"}, {"HOME", "/h"}},
       Kind::named,
       "mine.sqlite"},
      {"RADIO_LOG",
       "",
       false,
       {{"RADIO_LOG", "/shop/log.sqlite"}, {"HOME", "/h"}},
       Kind::named,
       "/shop/log.sqlite"},
      {"an empty RADIO_LOG",
       "",
       false,
       {{"RADIO_LOG", ""}, {"HOME", "/h"}},
       Kind::per_user,
       "/h/.local/share/radioprog/shop.sqlite"},
      {"per user",
       "",
       false,
       {{"HOME", "/h"}},
       Kind::per_user,
       "/h/.local/share/radioprog/shop.sqlite"},
      {"--no-log", "", true, {{"RADIO_LOG", "/shop/log.sqlite"}}, Kind::none, ""},
      {"nowhere", "", false, {}, Kind::unknown, ""},
  };
  for (const auto& c : cases) {
    const LogLocation where = shop_log_location(c.option, c.no_log, settings(c.settings));
    EXPECT_EQ(where.kind, c.kind) << c.what;
    EXPECT_EQ(where.path.string(), c.path) << c.what;
    // The problem text must be there for an unknown place and empty for every other kind.
    EXPECT_EQ(where.problem.empty(), c.kind != Kind::unknown) << c.what;
  }
}

}  // namespace
}  // namespace radioprog
