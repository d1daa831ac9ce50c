// For tests only: the console layer's process-wide state (the output writer,
// its encoding, the saved colours, the held key record) back to unmade, so
// that each test starts like a fresh process. Product code never calls it.
#pragma once

namespace velmora {

void ResetConsoleStateForTests();

namespace detail {
void ResetOutputState();
void ResetColorState();
void ResetKeyState();
}  // namespace detail

}  // namespace velmora
