// Forwarding to kernel32/advapi32. Our header comes first: the platform header
// defines macros with the same names as our constants.

#include "win32/win32.h"

#include <windows.h>

#include <cstddef>

static_assert(sizeof(wchar_t) == sizeof(char16_t));
static_assert(sizeof(win32::INPUT_RECORD) == sizeof(::INPUT_RECORD));
static_assert(sizeof(win32::KEY_EVENT_RECORD) == sizeof(::KEY_EVENT_RECORD));
static_assert(sizeof(win32::CONSOLE_SCREEN_BUFFER_INFO) == sizeof(::CONSOLE_SCREEN_BUFFER_INFO));
static_assert(sizeof(win32::SECURITY_ATTRIBUTES) == sizeof(::SECURITY_ATTRIBUTES));
// Same sizes are not enough: the fields the product reads must sit where Windows puts them.
static_assert(offsetof(win32::INPUT_RECORD, EventType) == offsetof(::INPUT_RECORD, EventType));
static_assert(offsetof(win32::INPUT_RECORD, Event) == offsetof(::INPUT_RECORD, Event));
static_assert(offsetof(win32::KEY_EVENT_RECORD, bKeyDown) == offsetof(::KEY_EVENT_RECORD, bKeyDown));
static_assert(offsetof(win32::KEY_EVENT_RECORD, wRepeatCount) == offsetof(::KEY_EVENT_RECORD, wRepeatCount));
static_assert(offsetof(win32::KEY_EVENT_RECORD, wVirtualKeyCode) == offsetof(::KEY_EVENT_RECORD, wVirtualKeyCode));
static_assert(offsetof(win32::KEY_EVENT_RECORD, UnicodeChar) == offsetof(::KEY_EVENT_RECORD, uChar));
static_assert(offsetof(win32::KEY_EVENT_RECORD, dwControlKeyState) == offsetof(::KEY_EVENT_RECORD, dwControlKeyState));
static_assert(offsetof(win32::CONSOLE_SCREEN_BUFFER_INFO, wAttributes) ==
              offsetof(::CONSOLE_SCREEN_BUFFER_INFO, wAttributes));

namespace {
::HKEY K(win32::HKEY k) { return reinterpret_cast<::HKEY>(k); }
::HANDLE H(win32::HANDLE h) { return reinterpret_cast<::HANDLE>(h); }
win32::HANDLE Back(::HANDLE h) { return reinterpret_cast<win32::HANDLE>(h); }
const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
wchar_t* W(char16_t* s) { return reinterpret_cast<wchar_t*>(s); }
}  // namespace

namespace win32 {

DWORD GetLastError() { return ::GetLastError(); }
void SetLastError(DWORD error) { ::SetLastError(error); }
DWORD GetCurrentThreadId() { return ::GetCurrentThreadId(); }
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char16_t* buffer, DWORD size,
                     void* arguments) {
  return ::FormatMessageW(flags, source, messageId, languageId, W(buffer), size, static_cast<va_list*>(arguments));
}
HLOCAL LocalAlloc(DWORD flags, std::size_t bytes) { return ::LocalAlloc(flags, bytes); }
HLOCAL LocalFree(HLOCAL memory) { return ::LocalFree(memory); }
void ExitProcess(DWORD exitCode) { ::ExitProcess(exitCode); }

LSTATUS RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD options, DWORD desired, HKEY* result) {
  ::HKEY out = nullptr;
  LSTATUS rc = ::RegOpenKeyExW(K(key), W(subKey), options, desired, &out);
  *result = reinterpret_cast<HKEY>(out);
  return rc;
}
LSTATUS RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* keyClass, DWORD options,
                        DWORD desired, const SECURITY_ATTRIBUTES* attributes, HKEY* result, DWORD* disposition) {
  ::HKEY out = nullptr;
  ::SECURITY_ATTRIBUTES sa{};
  ::SECURITY_ATTRIBUTES* psa = nullptr;
  if (attributes != nullptr) {
    sa.nLength = attributes->nLength;
    sa.lpSecurityDescriptor = attributes->lpSecurityDescriptor;
    sa.bInheritHandle = attributes->bInheritHandle;
    psa = &sa;
  }
  ::DWORD disp = 0;
  LSTATUS rc = ::RegCreateKeyExW(K(key), W(subKey), reserved, W(keyClass), options, desired, psa, &out, &disp);
  *result = reinterpret_cast<HKEY>(out);
  if (disposition != nullptr) *disposition = disp;
  return rc;
}
LSTATUS RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD* reserved, DWORD* type, std::uint8_t* data,
                         DWORD* dataSize) {
  return ::RegQueryValueExW(K(key), W(valueName), reinterpret_cast<::DWORD*>(reserved),
                            reinterpret_cast<::DWORD*>(type), data, reinterpret_cast<::DWORD*>(dataSize));
}
LSTATUS RegSetValueExW(HKEY key, const char16_t* valueName, DWORD reserved, DWORD type, const std::uint8_t* data,
                       DWORD dataSize) {
  return ::RegSetValueExW(K(key), W(valueName), reserved, type, data, dataSize);
}
LSTATUS RegCloseKey(HKEY key) { return ::RegCloseKey(K(key)); }
DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination, DWORD size) {
  return ::ExpandEnvironmentStringsW(W(source), W(destination), size);
}

HANDLE GetCurrentThread() { return Back(::GetCurrentThread()); }
HANDLE GetCurrentProcess() { return Back(::GetCurrentProcess()); }
BOOL OpenThreadToken(HANDLE thread, DWORD desired, BOOL openAsSelf, HANDLE* token) {
  ::HANDLE out = nullptr;
  BOOL ok = ::OpenThreadToken(H(thread), desired, openAsSelf, &out);
  *token = Back(out);
  return ok;
}
BOOL OpenProcessToken(HANDLE process, DWORD desired, HANDLE* token) {
  ::HANDLE out = nullptr;
  BOOL ok = ::OpenProcessToken(H(process), desired, &out);
  *token = Back(out);
  return ok;
}
BOOL GetTokenInformation(HANDLE token, DWORD infoClass, void* info, DWORD length, DWORD* returnLength) {
  ::DWORD ret = 0;
  BOOL ok = ::GetTokenInformation(H(token), static_cast<::TOKEN_INFORMATION_CLASS>(infoClass), info, length, &ret);
  *returnLength = ret;
  return ok;
}
BOOL DuplicateTokenEx(HANDLE token, DWORD desired, const SECURITY_ATTRIBUTES* attributes, std::int32_t level,
                      std::int32_t tokenType, HANDLE* newToken) {
  ::HANDLE out = nullptr;
  ::SECURITY_ATTRIBUTES sa{};
  if (attributes != nullptr) {
    sa.nLength = attributes->nLength;
    sa.lpSecurityDescriptor = attributes->lpSecurityDescriptor;
    sa.bInheritHandle = attributes->bInheritHandle;
  }
  BOOL ok = ::DuplicateTokenEx(H(token), desired, attributes != nullptr ? &sa : nullptr,
                               static_cast<::SECURITY_IMPERSONATION_LEVEL>(level), static_cast<::TOKEN_TYPE>(tokenType),
                               &out);
  *newToken = Back(out);
  return ok;
}
BOOL CheckTokenMembership(HANDLE token, const void* sid, BOOL* isMember) {
  ::BOOL member = FALSE;
  BOOL ok = ::CheckTokenMembership(H(token), const_cast<void*>(sid), &member);
  *isMember = member;
  return ok;
}
BOOL CloseHandle(HANDLE handle) { return ::CloseHandle(H(handle)); }

HANDLE GetStdHandle(DWORD which) { return Back(::GetStdHandle(which)); }
DWORD GetFileType(HANDLE file) { return ::GetFileType(H(file)); }
BOOL GetConsoleMode(HANDLE console, DWORD* mode) {
  ::DWORD m = 0;
  BOOL ok = ::GetConsoleMode(H(console), &m);
  *mode = m;
  return ok;
}
DWORD GetConsoleOutputCP() { return ::GetConsoleOutputCP(); }
std::int32_t WideCharToMultiByte(DWORD codePage, DWORD flags, const char16_t* wide, std::int32_t wideCount, char* bytes,
                                 std::int32_t byteCount, const char* defaultChar, BOOL* usedDefault) {
  return ::WideCharToMultiByte(codePage, flags, W(wide), wideCount, bytes, byteCount, defaultChar, usedDefault);
}
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytes, DWORD* written, void* overlapped) {
  ::DWORD n = 0;
  BOOL ok = ::WriteFile(H(file), buffer, bytes, &n, static_cast<::OVERLAPPED*>(overlapped));
  if (written != nullptr) *written = n;
  return ok;
}
BOOL WriteConsoleW(HANDLE console, const void* buffer, DWORD units, DWORD* written, void* reserved) {
  ::DWORD n = 0;
  BOOL ok = ::WriteConsoleW(H(console), buffer, units, &n, reserved);
  if (written != nullptr) *written = n;
  return ok;
}
BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info) {
  return ::GetConsoleScreenBufferInfo(H(console), reinterpret_cast<::CONSOLE_SCREEN_BUFFER_INFO*>(info));
}
BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes) {
  return ::SetConsoleTextAttribute(H(console), attributes);
}
BOOL ReadConsoleInputW(HANDLE console, INPUT_RECORD* records, DWORD length, DWORD* read) {
  ::DWORD n = 0;
  BOOL ok = ::ReadConsoleInputW(H(console), reinterpret_cast<::INPUT_RECORD*>(records), length, &n);
  *read = n;
  return ok;
}

}  // namespace win32
