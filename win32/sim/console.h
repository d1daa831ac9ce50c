// The simulated console: one console (a screen buffer and an input queue) and
// the three standard handles, each of which can point at the console, a file,
// a pipe or nothing usable. Reset by sim::Reset() to the default machine:
// stdin the console input with an empty queue, stdout and stderr two handles
// of the one screen buffer with attributes 0x07, output code page 852, ANSI
// code page 1250.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win32/sim/sim.h"

namespace sim {

enum class HandleKind {
  ScreenBuffer,    // the console's screen buffer
  ConsoleInput,    // the console's input queue
  File,            // a disk file
  Pipe,            // a pipe whose reader is there
  PipeReaderGone,  // zero-byte writes succeed, real ones fail with 233
  Closed,          // a stale handle value: every call fails with 6
  Zero,            // GetStdHandle gives 0
  Invalid,         // GetStdHandle gives INVALID_HANDLE_VALUE
};

// Points a standard handle (STD_INPUT_HANDLE, STD_OUTPUT_HANDLE or
// STD_ERROR_HANDLE) at a new object of that kind; returns the handle value.
win32::HANDLE SetStdHandle(win32::DWORD which, HandleKind kind);
win32::HANDLE StdHandle(win32::DWORD which);

// What GetConsoleOutputCP answers while a console is attached.
void SetOutputCodePage(win32::DWORD codePage);
// Without a console GetConsoleOutputCP answers 0; handles are left as they are.
void SetConsoleAttached(bool attached);
// The code page that code page 0 (CP_ACP) stands for.
void SetAnsiCodePage(win32::DWORD codePage);

// The screen buffer's current attributes word.
win32::WORD Attributes();
void SetAttributes(win32::WORD attributes);

// One successful WriteFile or WriteConsoleW of one byte or more.
struct Write {
  win32::HANDLE handle;
  std::string bytes;                      // for WriteConsoleW the units as UTF-16LE
  bool wide;                              // made by WriteConsoleW
  std::optional<win32::WORD> attributes;  // the screen buffer's, when written to it
};
const std::vector<Write>& Writes();
// Every byte that reached the handle, in order.
std::string OutputBytes(win32::HANDLE handle);

// Input records for ReadConsoleInputW, taken in order.
void QueueInput(const win32::INPUT_RECORD& record);
win32::INPUT_RECORD KeyRecord(bool down, win32::WORD virtualKey, char16_t character, win32::DWORD controlState = 0,
                              win32::WORD repeatCount = 1);
inline void QueueKey(bool down, win32::WORD virtualKey, char16_t character, win32::DWORD controlState = 0,
                     win32::WORD repeatCount = 1) {
  QueueInput(KeyRecord(down, virtualKey, character, controlState, repeatCount));
}
std::size_t QueuedInput();
// A read from an empty console queue would block for ever: it fails instead
// and is reported as a problem unless the test takes it here.
std::size_t TakeEmptyInputReads();

}  // namespace sim
