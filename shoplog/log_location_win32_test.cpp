/*
 * Checks on Windows that the place per user comes from LOCALAPPDATA and that RADIO_LOG names the
 * file before it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shoplog/log_location.hpp"

namespace radioprog {
namespace {

// The returned lookup owns the map that its pointers lead into.
SettingLookup settings(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> const char* {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : found->second.c_str();
  };
}

TEST(ShopLogLocation, ThePlacePerUserIsInLocalAppData) {
  const auto path = default_shop_log_path(
      settings({{"LOCALAPPDATA", "C:\\Users\\tech\\AppData\\Local"}, {"HOME", "C:\\Users\\tech"}}));
  ASSERT_TRUE(path);
  // Compared as wide text, the native form of a Windows path, so no code page takes part.
  EXPECT_EQ(path->wstring(), L"C:\\Users\\tech\\AppData\\Local\\radioprog\\shop.sqlite");
  // HOME alone gives no place here.
  EXPECT_FALSE(default_shop_log_path(settings({{"HOME", "C:\\Users\\tech"}})));
  EXPECT_EQ(shop_log_location("", false, settings({{"RADIO_LOG", "D:\\shop\\log.sqlite"}})).path,
            std::filesystem::path(L"D:\\shop\\log.sqlite"));
}

}  // namespace
}  // namespace radioprog
