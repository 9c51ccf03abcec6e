#include "serial_line.hpp"

#include <gtest/gtest.h>
