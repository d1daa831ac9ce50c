// Simulated registry: placeholder until the registry arrives; every call fails.
#include "win32/sim/sim.h"

namespace win32 {
LSTATUS RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD options, DWORD desired, HKEY* result) {
  sim::Enter("RegOpenKeyExW", key, subKey, options, desired);
  *result = 0;
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}
LSTATUS RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD, char16_t*, DWORD options, DWORD desired,
                        const SECURITY_ATTRIBUTES*, HKEY* result, DWORD*) {
  sim::Enter("RegCreateKeyExW", key, subKey, options, desired);
  *result = 0;
  return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}
LSTATUS RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD*, DWORD*, std::uint8_t*, DWORD*) {
  sim::Enter("RegQueryValueExW", key, valueName);
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}
LSTATUS RegSetValueExW(HKEY key, const char16_t* valueName, DWORD, DWORD type, const std::uint8_t*, DWORD size) {
  sim::Enter("RegSetValueExW", key, valueName, type, size);
  return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}
LSTATUS RegCloseKey(HKEY key) {
  sim::Enter("RegCloseKey", key);
  return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
}
DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t*, DWORD size) {
  sim::Enter("ExpandEnvironmentStringsW", source, size);
  return 0;
}
}  // namespace win32
