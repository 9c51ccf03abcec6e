// The serial line on a POSIX terminal device (termios); opened through serial_port.hpp.
#pragma once

#include "serial_port.hpp"
