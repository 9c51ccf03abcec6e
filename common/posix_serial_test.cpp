#include "posix_serial.hpp"

#include <gtest/gtest.h>
