// For tests only: the console layer's process-wide state (the output writer,
// its encoding, the saved colours, the held key record) back to unmade, so
// that each test starts like a fresh process, and the key-press test on its
// own for the fuzz target. Product code never calls these.
#pragma once

#include "win32/win32.h"

namespace velmora {

void ResetConsoleStateForTests();

namespace detail {
void ResetOutputState();
void ResetColorState();
void ResetKeyState();
bool IsReadKeyEvent(const win32::INPUT_RECORD& record);
}  // namespace detail

}  // namespace velmora
