// How library code is told the user's settings without reading the environment itself: the
// program passes a lookup (each main passes one over std::getenv, tests pass their own).
#pragma once

#include <functional>

namespace radioprog {

// The value of the setting `name`; null when it is not set.
using SettingLookup = std::function<const char*(const char*)>;

}  // namespace radioprog
