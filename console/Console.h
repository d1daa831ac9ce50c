// The console operations the program uses: line output in the console's code
// page, the text colour, and the key wait.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora {

// A colour number 0 to 15: the four foreground bits of a character attribute.
enum class ConsoleColor : std::int32_t { Green = 10, Red = 12, Yellow = 14 };

enum class ConsoleModifiers : std::int32_t { None = 0, Alt = 1, Shift = 2, Control = 4 };

struct ConsoleKeyInfo {
  char16_t KeyChar = 0;
  std::int32_t Key = 0;  // virtual-key code, 0 to 255
  std::int32_t Modifiers = 0;
};

namespace Console {

void WriteLine(std::u16string_view text);
void WriteLine();
void Write(char16_t character);
void SetForegroundColor(ConsoleColor color);
void ResetColor();
ConsoleKeyInfo ReadKey(bool intercept = false);

}  // namespace Console
}  // namespace velmora
