#include "radio_link.hpp"

namespace radioprog {}  // namespace radioprog
