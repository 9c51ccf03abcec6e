#include "site_file.hpp"

namespace radioprog {}  // namespace radioprog
