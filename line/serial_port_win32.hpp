// The serial line on a Windows COM port; opened through serial_port.hpp. What the tests reach
// beyond that: the DCB a line setting asks for, and what a port did not take of it.
#pragma once

#include <windows.h>

#include <string>

#include "line/serial_port.hpp"

namespace radioprog {

// `current` set to the line setting: binary, the parity as asked, no flow control of any kind,
// DTR and RTS on (a programming cable may draw its power from them), no error character, no
// stripping of NULs, and no abort of reads and writes on a line error.
DCB line_dcb(const DCB& current, const LineSetting& setting);

// What of `wanted` the port did not take, read back in `got` ("speed", "parity", ...), or an
// empty text when it took everything that matters for the line.
std::string dcb_not_taken(const DCB& wanted, const DCB& got);

// The one-line reason for a failed open of the port `label` with the system's error code.
std::string open_failure_message(const std::string& label, DWORD error);

// What kind of failure the system's error code of a failed open is.
SerialOpenFailure open_failure_kind(DWORD error);

// The one-line reason for a failed read or write (`what`) of the port `label`: a port that was
// removed (a USB adapter pulled: ERROR_BAD_COMMAND, ERROR_OPERATION_ABORTED and the like) "has
// gone away".
std::string io_failure_message(const std::string& label, const char* what, DWORD error);

}  // namespace radioprog
