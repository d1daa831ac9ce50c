#include "failure/SystemErrors.h"

#include "failure/Exceptions.h"
#include "win32/win32.h"

namespace velmora {
namespace {

std::u16string GetAndTrimString(const char16_t* text, std::size_t length) {
  while (length > 0 && text[length - 1] <= 0x0020) --length;
  return std::u16string(text, length);
}

std::u16string UnknownError(std::int32_t code) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  auto value = static_cast<std::uint32_t>(code);
  char16_t digits[8];
  std::size_t n = 0;
  do {
    digits[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  std::u16string out = u"Unknown error (0x";
  while (n > 0) out += digits[--n];
  return out + u")";
}

}  // namespace

std::u16string GetMessage(std::int32_t code) {
  constexpr win32::DWORD kFlags =
      win32::FORMAT_MESSAGE_IGNORE_INSERTS | win32::FORMAT_MESSAGE_FROM_SYSTEM | win32::FORMAT_MESSAGE_ARGUMENT_ARRAY;
  char16_t buffer[256];
  win32::SetLastError(0);
  win32::DWORD n = win32::FormatMessageW(kFlags, nullptr, static_cast<win32::DWORD>(code), 0, buffer, 256, nullptr);
  win32::DWORD error = win32::GetLastError();
  if (n > 0) return GetAndTrimString(buffer, n);
  if (error == win32::ERROR_INSUFFICIENT_BUFFER) {
    char16_t* system = nullptr;
    win32::SetLastError(0);
    n = win32::FormatMessageW(kFlags | win32::FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, static_cast<win32::DWORD>(code),
                              0, reinterpret_cast<char16_t*>(&system), 0, nullptr);
    // Freed on every path, the throwing copy included.
    struct Release {
      char16_t*& p;
      ~Release() {
        if (reinterpret_cast<std::uintptr_t>(p) >= 0x10000) win32::LocalFree(p);
      }
    } release{system};
    if (n > 0) return GetAndTrimString(system, n);
  }
  return UnknownError(code);
}

std::int32_t MakeHRFromErrorCode(std::uint32_t code) {
  if ((code & 0x80000000u) != 0) return static_cast<std::int32_t>(code);
  return static_cast<std::int32_t>(0x80070000u | (code & 0xFFFFu));
}

std::exception_ptr GetExceptionForWin32Error(std::int32_t code, std::u16string_view path) {
  switch (code) {
    case win32::ERROR_FILE_NOT_FOUND:
      return std::make_exception_ptr(
          FileNotFoundException(u"Unable to find the specified file.", std::u16string(path)));
    case win32::ERROR_PATH_NOT_FOUND:
      return std::make_exception_ptr(DirectoryNotFoundException(u"Could not find a part of the path."));
    case win32::ERROR_ACCESS_DENIED:
      return std::make_exception_ptr(UnauthorizedAccessException(u"Access to the path is denied."));
    case win32::ERROR_SHARING_VIOLATION:
      return std::make_exception_ptr(
          IOException(u"The process cannot access the file because it is being used by another process."));
    case win32::ERROR_FILENAME_EXCED_RANGE:
      return std::make_exception_ptr(PathTooLongException());
    case win32::ERROR_OPERATION_ABORTED:
      return std::make_exception_ptr(OperationCanceledException(u"The operation was canceled."));
    default:
      return std::make_exception_ptr(IOException(GetMessage(code)));
  }
}

std::exception_ptr GetExceptionForLastWin32Error(std::u16string_view path) {
  return GetExceptionForWin32Error(static_cast<std::int32_t>(win32::GetLastError()), path);
}

}  // namespace velmora
