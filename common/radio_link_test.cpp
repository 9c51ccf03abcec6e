#include "radio_link.hpp"

#include <gtest/gtest.h>
