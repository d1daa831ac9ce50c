// Simulated console: placeholder until the console arrives; no standard handles.
#include "win32/sim/sim.h"

namespace win32 {
HANDLE GetStdHandle(DWORD) { return 0; }
DWORD GetFileType(HANDLE) { return FILE_TYPE_UNKNOWN; }
BOOL GetConsoleMode(HANDLE, DWORD*) { return 0; }
DWORD GetConsoleOutputCP() { return 0; }
std::int32_t WideCharToMultiByte(DWORD, DWORD, const char16_t*, std::int32_t, char*, std::int32_t, const char*, BOOL*) {
  return 0;
}
BOOL WriteFile(HANDLE, const void*, DWORD, DWORD*, void*) { return 0; }
BOOL WriteConsoleW(HANDLE, const void*, DWORD, DWORD*, void*) { return 0; }
BOOL GetConsoleScreenBufferInfo(HANDLE, CONSOLE_SCREEN_BUFFER_INFO*) { return 0; }
BOOL SetConsoleTextAttribute(HANDLE, WORD) { return 0; }
BOOL ReadConsoleInputW(HANDLE, INPUT_RECORD*, DWORD, DWORD*) { return 0; }
}  // namespace win32
