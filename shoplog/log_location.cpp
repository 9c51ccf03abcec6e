/*
 * Decides where the shop log is kept, without opening anything. The order is: no log when that is
 * asked for, then the option, then RADIO_LOG, then the per-user place, and last a location of kind
 * unknown that carries the reason. Settings are read through a lookup function, so a caller can
 * supply them without touching the real environment.
 */
#include "shoplog/log_location.hpp"

#include "shoplog/postgres_log.hpp"
#include "shoplog/spooled_log.hpp"
#include "system/program_platform.hpp"

namespace radioprog {

namespace {

std::optional<std::string> setting(const SettingLookup& lookup, const char* name) {
  const char* value = lookup ? lookup(name) : nullptr;
  // A variable set to nothing counts as not set. Callers rely on this: the XDG check reads
  // front(), which needs at least one character.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::filesystem::path in_data_folder(const std::filesystem::path& data_folder) {
  return data_folder / "radioprog" / "shop.sqlite";
}

}  // namespace

std::optional<std::filesystem::path> xdg_shop_log_path(const SettingLookup& lookup) {
  // A relative XDG_DATA_HOME is to be ignored, as the XDG base directory rules say.
  if (const auto data = setting(lookup, "XDG_DATA_HOME"); data && data->front() == '/') {
    return in_data_folder(path_from_utf8(*data));
  }
  if (const auto home = setting(lookup, "HOME")) {
    return in_data_folder(path_from_utf8(*home) / ".local" / "share");
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> local_app_data_shop_log_path(const SettingLookup& lookup) {
  if (const auto data = setting(lookup, "LOCALAPPDATA")) {
    return in_data_folder(path_from_utf8(*data));
  }
  return std::nullopt;
}

LogLocation shop_log_location(const std::string& option, bool no_log, const SettingLookup& lookup) {
  if (no_log) return {};
  auto named_log = [&](const std::string& name) -> LogLocation {
    if (!is_postgres_log(name)) return {LogLocation::Kind::named, path_from_utf8(name), {}, {}};
    LogLocation server{LogLocation::Kind::server, {}, {}, name};
    // A server log also needs a place for its spool. Without a per-user place the path stays empty
    // and the server is still returned.
    if (const auto per_user = default_shop_log_path(lookup)) {
      server.path = spool_path_beside(*per_user);
    }
    return server;
  };
  if (!option.empty()) return named_log(option);
  if (const auto named = setting(lookup, "RADIO_LOG")) return named_log(*named);
  if (const auto per_user = default_shop_log_path(lookup)) {
    return {LogLocation::Kind::per_user, *per_user, {}, {}};
  }
  return {LogLocation::Kind::unknown,
          {},
          "no place for the shop log is known: none of RADIO_LOG, XDG_DATA_HOME, HOME (on "
          "Windows LOCALAPPDATA) is set",
          {}};
}

}  // namespace radioprog
