// The Win32 serial line's own rules; the line against the simulated radio is tested end to end
// (tests/windows_e2e_test.cpp).
#include "line/serial_port_win32.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "line/port_list.hpp"
#include "system/console_cleanup.hpp"
#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

// Starts from a DCB with flow control, error handling and parity set the wrong way, so an option
// that line_dcb merely carried over from the current settings would fail here. Between the two
// line settings only the expected speed differs.
TEST(Win32Dcb, TheTwoLineSettingsAreBinaryEightNoneOneWithoutFlowControl) {
  DCB messy{};
  messy.DCBlength = sizeof messy;
  messy.fOutxCtsFlow = TRUE;
  messy.fOutxDsrFlow = TRUE;
  messy.fOutX = TRUE;
  messy.fInX = TRUE;
  messy.fNull = TRUE;
  messy.fErrorChar = TRUE;
  messy.fAbortOnError = TRUE;
  messy.fRtsControl = RTS_CONTROL_HANDSHAKE;
  messy.fDtrControl = DTR_CONTROL_HANDSHAKE;
  messy.Parity = EVENPARITY;
  messy.StopBits = TWOSTOPBITS;
  for (const std::uint8_t parameters : {line_300_8n1, line_1200_8n1}) {
    const LineSetting setting = decode_line_parameters(parameters);
    const DCB dcb = line_dcb(messy, setting);
    EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(setting.baud));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fParity || dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fOutX || dcb.fInX ||
                 dcb.fNull || dcb.fErrorChar || dcb.fAbortOnError || dcb.fDsrSensitivity);
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    // The starting DCB was zeroed, so both characters come in as 0 and line_dcb has to change at
    // least one, even though software flow control is off.
    EXPECT_NE(dcb.XonChar, dcb.XoffChar) << "some drivers refuse equal characters";
    EXPECT_EQ(dcb_not_taken(dcb, dcb), "");
  }
}

// Each case damages a copy of the wanted settings, as a port that ignored part of the request
// would, and checks the words reported. Several misses are joined with a comma: 300 baud in place
// of 1200 together with fNull set gives "speed, every byte passed".
TEST(Win32Dcb, WhatAPortDidNotTakeIsNamed) {
  const DCB wanted = line_dcb(DCB{}, decode_line_parameters(line_1200_8n1));
  struct Case {
    void (*spoil)(DCB&);
    const char* missing;
  } cases[] = {
      {[](DCB& d) { d.BaudRate = 9600; }, "speed"},
      {[](DCB& d) { d.ByteSize = 7; }, "data bits"},
      {[](DCB& d) { d.Parity = ODDPARITY; }, "parity"},
      {[](DCB& d) { d.StopBits = TWOSTOPBITS; }, "stop bits"},
      {[](DCB& d) { d.fBinary = FALSE; }, "binary"},
      {[](DCB& d) { d.fOutxCtsFlow = TRUE; }, "hardware flow control off"},
      {[](DCB& d) { d.fInX = TRUE; }, "software flow control off"},
      {[](DCB& d) {
         d.BaudRate = 300;
         d.fNull = TRUE;
       },
       "speed, every byte passed"},
  };
  for (const auto& c : cases) {
    DCB got = wanted;
    c.spoil(got);
    EXPECT_EQ(dcb_not_taken(wanted, got), c.missing);
  }
}

TEST(Win32SerialPort, DevicesAndOpenFailures) {
  const SettingLookup nothing_set = [](const char*) -> const char* { return nullptr; };
  // Matches one exact name, so port 3 is redirected while port 12 gets null and keeps its own
  // device. The result is a string literal, which stays valid after the call.
  const SettingLookup com3_is_com9 = [](const char* name) -> const char* {
    return std::string(name) == "RADIO_COM3" ? "\\\\.\\COM9" : nullptr;
  };
  EXPECT_EQ(serial_device_for_port(3, nothing_set), "\\\\.\\COM3");
  // The prefix matters for this port: Windows opens COM10 and above only through it, not by the
  // bare name.
  EXPECT_EQ(serial_device_for_port(12, nothing_set), "\\\\.\\COM12");
  EXPECT_EQ(serial_device_for_port(3, com3_is_com9), "\\\\.\\COM9");
  EXPECT_EQ(serial_device_for_port(12, com3_is_com9), "\\\\.\\COM12");

  EXPECT_EQ(open_failure_message("COM2 (\\\\.\\COM2)", ERROR_FILE_NOT_FOUND),
            "COM2 (\\\\.\\COM2) cannot be opened: no such device");
  EXPECT_EQ(open_failure_message("COM2 (\\\\.\\COM2)", ERROR_ACCESS_DENIED),
            "COM2 (\\\\.\\COM2) is in use by another program");
  EXPECT_EQ(open_failure_kind(ERROR_FILE_NOT_FOUND), SerialOpenFailure::no_such_device);
  EXPECT_EQ(open_failure_kind(ERROR_PATH_NOT_FOUND), SerialOpenFailure::no_such_device);
  EXPECT_EQ(open_failure_kind(ERROR_ACCESS_DENIED), SerialOpenFailure::in_use);
  EXPECT_EQ(open_failure_kind(ERROR_GEN_FAILURE), SerialOpenFailure::other);
  // A COM port listed by the system: its name, the system's device, and the COM port whose
  // device RADIO_COM<n> makes it.
  const FoundPort com9{"COM9", "\\Device\\VCP0", {"COM9", "\\\\.\\COM9"}};
  EXPECT_EQ(found_port_line(com9, nothing_set), "COM9  -> \\Device\\VCP0");
  // The value found for RADIO_COM3 equals the device name held in com9, so the line gains the
  // "(COM3)" suffix; with nothing set there is no suffix.
  EXPECT_EQ(found_port_line(com9, com3_is_com9), "COM9  -> \\Device\\VCP0  (COM3)");

  // With position 0, rfind can match only at the start, so this is a prefix test and the text
  // after the colon is left unchecked.
  for (const DWORD removed : {ERROR_BAD_COMMAND, ERROR_OPERATION_ABORTED, ERROR_DEVICE_REMOVED}) {
    EXPECT_EQ(io_failure_message("COM2 (x)", "read", removed)
                  .rfind("COM2 (x) has gone away (the device was removed: ", 0),
              0u)
        << removed;
  }
  // A code that does not mean removal still reads "has gone away", but names the operation instead
  // of a removed device.
  EXPECT_EQ(io_failure_message("COM2 (x)", "write", ERROR_DISK_FULL)
                .rfind("COM2 (x) has gone away (write: ", 0),
            0u);

  const CancelToken cancel;
  const auto opened = open_serial_port(SerialPortSettings{}, cancel);
  EXPECT_FALSE(opened.line);
  EXPECT_EQ(opened.message, "COM0 is not a serial port (ports are numbered from 1)");
}

// The second setting replaces the device of port 7, so the open reaches an existing ordinary file,
// which must be refused for its kind and not reported as missing.
TEST(Win32SerialPort, AFileIsNoSerialDevice) {
  const ScratchFolder scratch("radioprog_not_a_port");
  const auto file = scratch.path() / "not_a_port.txt";
  std::ofstream(file) << "x";
  const CancelToken cancel;
  const auto opened = open_serial_port({7, file.string(), ""}, cancel);
  EXPECT_FALSE(opened.line);
  EXPECT_EQ(opened.message, "COM7 (" + file.string() + ") cannot be used: not a serial device");
  std::filesystem::remove(file);
}

TEST(Win32Interrupt, CleanupsRunNewestFirstWhileRegistered) {
  std::string ran;
  {
    InterruptCleanup first([&] { ran += "1"; });
    {
      InterruptCleanup second([&] { ran += "2"; });
      // Both cleanups are registered, so the newer one runs first and the text becomes "21".
      run_interrupt_cleanups();
    }
    // The inner scope has ended, which unregistered second. Running a cleanup does not unregister
    // it, so first runs again and the text becomes "211".
    run_interrupt_cleanups();
  }
  run_interrupt_cleanups();
  EXPECT_EQ(ran, "211");
}

}  // namespace
}  // namespace radioprog
