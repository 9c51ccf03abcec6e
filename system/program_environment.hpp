// The programs' settings come from their environment: the one SettingLookup over std::getenv,
// for each main (and the tests that run as a program would). Library code never uses it.
#pragma once

#include <cstdlib>

namespace radioprog {

inline const char* environment_setting(const char* name) {
  return std::getenv(name);
}

}  // namespace radioprog
