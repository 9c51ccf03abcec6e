/*
 * Puts the redirect page into a new file and hands a file or address to the Windows shell, which
 * starts the user's browser. Text arrives as UTF-8 and goes to the system as UTF-16, since the
 * wide Windows calls are used throughout. Both entry points report failure through their return
 * value and a message in error.
 */
#include <windows.h>
// (windows.h first: shellapi.h needs its types.)
#include <shellapi.h>

#include "system/program_platform.hpp"
#include "web/browser_open.hpp"

namespace radioprog {

namespace {

// The first call only measures, the second fills a buffer of exactly that many UTF-16 units. The
// length is passed explicitly, so no terminator is counted.
std::wstring wide(const std::string& text) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace

std::optional<std::filesystem::path> write_redirect_file(const std::filesystem::path& folder,
                                                         const std::string& name,
                                                         const std::string& url,
                                                         std::string& error) {
  const std::filesystem::path path = folder / path_from_utf8(name);
  const std::string text = redirect_page(url);
  // CREATE_NEW: never a file that is there already.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot write " + path_to_utf8(path) + " (code " + std::to_string(GetLastError()) + ")";
    return std::nullopt;
  }
  DWORD written = 0;
  // A short write counts as a failure too, so a cut-off page is never handed on.
  const bool ok =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  // The file was opened without sharing, so DeleteFileW below can remove it only once this handle
  // is closed.
  CloseHandle(file);
  if (!ok) {
    DeleteFileW(path.c_str());
    error = "cannot write " + path_to_utf8(path);
    return std::nullopt;
  }
  return path;
}

bool open_in_browser(const std::string& target, std::string& error) {
  const std::wstring address = wide(target);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32; a 2, for example, means file not found.
  if (result <= 32) {
    error = "the Windows shell cannot open the address (code " + std::to_string(result) + ")";
    return false;
  }
  return true;
}

}  // namespace radioprog
