// toml++, as every file of the text form includes it (and no other file does).
//
// toml++ 3.3.0 checks some of its own states with assertions that a malformed text can break
// (a list cut short by a closing brace), and without NDEBUG they stop the program, with NDEBUG
// under clang they become assumptions the optimiser may build on. It then reports that text as
// a parse error all the same, which is what a person who typed it needs: so its assertions are
// no-ops here, whatever the build. Every file that includes toml++ does so through this header,
// so that all of them see the same definitions.
#pragma once

#pragma push_macro("NDEBUG")
#undef NDEBUG
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")
