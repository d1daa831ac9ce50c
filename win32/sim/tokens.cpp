// Simulated tokens: placeholder until the tokens arrive; every call fails.
#include "win32/sim/sim.h"

namespace win32 {
HANDLE GetCurrentThread() { return static_cast<HANDLE>(-2); }
HANDLE GetCurrentProcess() { return static_cast<HANDLE>(-1); }
BOOL OpenThreadToken(HANDLE, DWORD, BOOL, HANDLE* token) {
  *token = 0;
  SetLastError(ERROR_NO_TOKEN);
  return 0;
}
BOOL OpenProcessToken(HANDLE, DWORD, HANDLE* token) {
  *token = 0;
  SetLastError(ERROR_ACCESS_DENIED);
  return 0;
}
BOOL GetTokenInformation(HANDLE, DWORD, void*, DWORD, DWORD*) { return 0; }
BOOL DuplicateTokenEx(HANDLE, DWORD, const SECURITY_ATTRIBUTES*, std::int32_t, std::int32_t, HANDLE* newToken) {
  *newToken = 0;
  return 0;
}
BOOL CheckTokenMembership(HANDLE, const void*, BOOL*) { return 0; }
BOOL CloseHandle(HANDLE) { return 0; }
}  // namespace win32
