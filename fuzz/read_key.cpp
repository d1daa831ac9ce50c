// Any input records queued at the console, then ReadKey until the queue is
// used up: each counted record gives its presses in order (as many as its
// repeat count, at least one), everything else is skipped, and the read after
// the last press fails cleanly instead of waiting.
#include <cstdint>
#include <vector>

#include "console/Console.h"
#include "console/ConsoleTesting.h"
#include "failure/Exceptions.h"
#include "fuzz/Check.h"
#include "win32/sim/console.h"
#include "win32/sim/sim.h"

using fuzz::Require;
using velmora::detail::IsReadKeyEvent;

namespace {

// Mostly key events with small repeat counts; now and then any event type,
// key code or count.
win32::INPUT_RECORD Record(fuzz::Input& in) {
  const std::uint8_t shape = in.Byte();
  win32::INPUT_RECORD record{};
  record.EventType = (shape & 7) == 0 ? in.Word() : win32::KEY_EVENT;
  win32::KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  key.bKeyDown = (shape & 8) != 0 ? 0 : ((shape & 16) != 0 ? 1 : in.Dword());
  key.wVirtualKeyCode = (shape & 32) != 0 ? in.Word() : in.Byte();
  key.wRepeatCount = (shape & 64) != 0 ? in.Word() : in.Byte() & 3;
  key.UnicodeChar = (shape & 128) != 0 ? in.Word() : in.Byte();
  key.dwControlKeyState = in.Word();
  key.wVirtualScanCode = in.Byte();
  return record;
}

// The counting rules, checked record by record.
void CheckCounted(const win32::INPUT_RECORD& record) {
  const bool counted = IsReadKeyEvent(record);
  const win32::KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  const win32::WORD vk = key.wVirtualKeyCode;
  const win32::DWORD state = key.dwControlKeyState;
  if (record.EventType != win32::KEY_EVENT) return Require(!counted, "only key events count");
  if (key.bKeyDown == 0)
    return Require(counted == (vk == win32::VK_MENU && key.UnicodeChar != 0), "only an Alt release with a character");
  if (vk == 0x10 || vk == 0x11 || vk == 0x12 || vk == 0x14 || vk == 0x90 || vk == 0x91)
    return Require(!counted, "modifier and lock keys alone never count");
  if ((state & 3) == 0) return Require(counted, "any other press without Alt counts");
  if (vk >= 0x60 && vk <= 0x69) return Require(!counted, "keypad digits under Alt compose a character");
  if ((state & win32::ENHANCED_KEY) != 0) return Require(counted, "enhanced keys under Alt count");
  const bool navigation = vk == 0x0C || vk == 0x2D || (vk >= 0x21 && vk <= 0x28);
  Require(counted != navigation, "the keypad's navigation keys under Alt compose too");
}

std::int32_t Modifiers(win32::DWORD state) {
  return ((state & 3) != 0 ? 1 : 0) | ((state & 0x10) != 0 ? 2 : 0) | ((state & 0xC) != 0 ? 4 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const bool intercept = (in.Byte() & 1) != 0;
  sim::Reset();
  velmora::ResetConsoleStateForTests();

  std::vector<win32::INPUT_RECORD> presses;
  while (!in.Empty()) {
    const win32::INPUT_RECORD record = Record(in);
    CheckCounted(record);
    sim::QueueInput(record);
    if (IsReadKeyEvent(record))
      presses.insert(presses.end(), record.Event.KeyEvent.wRepeatCount > 1 ? record.Event.KeyEvent.wRepeatCount : 1,
                     record);
  }

  // Large repeat counts say nothing more after a while.
  const std::size_t checked = std::min<std::size_t>(presses.size(), 300);
  for (std::size_t i = 0; i < checked; ++i) {
    const win32::KEY_EVENT_RECORD& key = presses[i].Event.KeyEvent;
    try {
      const velmora::ConsoleKeyInfo info = velmora::Console::ReadKey(intercept);
      Require(key.wVirtualKeyCode <= 255, "key codes above 255 fail");
      Require(info.KeyChar == key.UnicodeChar && info.Key == key.wVirtualKeyCode, "the press's character and key");
      Require(info.Modifiers == Modifiers(key.dwControlKeyState), "the press's modifiers");
    } catch (const velmora::ArgumentOutOfRangeException&) {
      Require(key.wVirtualKeyCode > 255, "only key codes above 255 fail");
    }
  }
  if (checked == presses.size()) {
    bool failed = false;
    try {
      velmora::Console::ReadKey(intercept);
    } catch (const velmora::InvalidOperationException&) {
      failed = true;
    }
    Require(failed, "the read after the last press fails");
    Require(sim::QueuedInput() == 0, "every record was taken");
    Require(sim::TakeEmptyInputReads() == 1, "one read found the queue empty");
  }
  if (intercept) Require(sim::Writes().empty(), "intercepted presses are not echoed");
  Require(sim::Problems().empty(), "nothing left behind");
  return 0;
}
