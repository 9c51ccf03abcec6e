#include "hex_text.hpp"

namespace radioprog {}  // namespace radioprog
