#include "hex_text.hpp"

#include <gtest/gtest.h>
