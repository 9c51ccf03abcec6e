#include "serial_line.hpp"

namespace radioprog {}  // namespace radioprog
