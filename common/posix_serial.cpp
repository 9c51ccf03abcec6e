#include "posix_serial.hpp"

namespace radioprog {}  // namespace radioprog
