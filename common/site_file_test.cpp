#include "site_file.hpp"

#include <gtest/gtest.h>
