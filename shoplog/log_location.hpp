// Where a program keeps the shop log: the file --log names, else the one RADIO_LOG names, else
// one place per user (shop.sqlite in the folder radioprog of the user's data folder). The
// settings come through a lookup; nothing here reads the environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "system/setting_lookup.hpp"

namespace radioprog {

// $XDG_DATA_HOME/radioprog/shop.sqlite, or $HOME/.local/share/radioprog/shop.sqlite when
// XDG_DATA_HOME is not set, empty or not an absolute path; nothing without either.
std::optional<std::filesystem::path> xdg_shop_log_path(const SettingLookup& lookup);

// %LOCALAPPDATA%\radioprog\shop.sqlite; nothing when LOCALAPPDATA is not set.
std::optional<std::filesystem::path> local_app_data_shop_log_path(const SettingLookup& lookup);

// The platform's place per user: xdg_shop_log_path on POSIX, local_app_data_shop_log_path on
// Windows (log_location_posix.cpp, log_location_win32.cpp).
std::optional<std::filesystem::path> default_shop_log_path(const SettingLookup& lookup);

struct LogLocation {
  enum class Kind {
    none,      // --no-log: no record is written
    named,     // a file named by --log or RADIO_LOG
    per_user,  // the user's place, whose folders are made when missing
    unknown,   // no file named, and no user's place known: `problem` says why
    // A PostgreSQL database shared by several PCs, named by --log or RADIO_LOG
    // ("postgresql://..."): `connection`; `path` is this PC's spool beside the user's own log
    // (empty when no user's place is known).
    server,
  };
  Kind kind = Kind::none;
  std::filesystem::path path;
  std::string problem;
  std::string connection = {};
};

// The log a job is recorded in: `option` is --log's file (empty when not given).
LogLocation shop_log_location(const std::string& option, bool no_log, const SettingLookup& lookup);

}  // namespace radioprog
