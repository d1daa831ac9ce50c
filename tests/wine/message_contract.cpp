// Test helper under Wine: the system error texts as the product gets them
// from the real FormatMessageW. Prints one line per check; exit 0 when all hold.
#include <cstdio>
#include <string>

#include "failure/SystemErrors.h"
#include "win32/win32.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok" : "FAIL", what);
  if (!ok) ++failures;
}

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

int wmain() {
  // The raw system text ends in a line break; the product's has none.
  char16_t raw[256];
  const win32::DWORD n = win32::FormatMessageW(0x3200, nullptr, 5, 0, raw, 256, nullptr);
  const std::u16string text = velmora::GetMessage(5);
  std::printf("text for 5: %s\n", Narrow(text).c_str());
  Check(n > 0 && raw[n - 1] <= 0x20, "the system text for 5 ends in blanks or a line break");
  Check(!text.empty() && text.back() > 0x20, "the product trims them");
  Check(text == std::u16string(raw, text.size()), "and keeps the rest unchanged");
  Check(velmora::GetMessage(-1) == u"Unknown error (0xffffffff)", "-1 has no text: ffffffff");
  Check(velmora::GetMessage(0x7ABCDE) == u"Unknown error (0x7abcde)", "an unknown small code: no leading zeros");
  // The buffer-too-small answer that the product's second call relies on.
  char16_t small[4];
  win32::SetLastError(0);
  const win32::DWORD m = win32::FormatMessageW(0x3200, nullptr, 5, 0, small, 4, nullptr);
  const win32::DWORD error = win32::GetLastError();
  std::printf("size 4: returned %lu, last error %lu\n", static_cast<unsigned long>(m),
              static_cast<unsigned long>(error));
  Check(m == 0 && error == win32::ERROR_INSUFFICIENT_BUFFER, "a text that does not fit gives 0 and error 122");
  return failures == 0 ? 0 : 1;
}
