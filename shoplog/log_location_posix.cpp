// The shop log's place per user on a POSIX system (see log_location.hpp).
#include "shoplog/log_location.hpp"

namespace radioprog {

std::optional<std::filesystem::path> default_shop_log_path(const SettingLookup& lookup) {
  return xdg_shop_log_path(lookup);
}

}  // namespace radioprog
