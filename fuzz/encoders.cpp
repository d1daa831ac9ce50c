// Any UTF-16 units written in pieces (single units and whole lines, split
// wherever the input says) give the same output bytes as the whole text in
// one line, in each code page the console may have.
#include <cstdint>
#include <string>

#include "console/Console.h"
#include "console/ConsoleTesting.h"
#include "fuzz/Check.h"
#include "win32/sim/console.h"
#include "win32/sim/sim.h"

using fuzz::Require;

namespace {

// Rich in surrogates and in letters the code pages have or lack.
char16_t Unit(fuzz::Input& in) {
  static constexpr char16_t kLetters[] = {u'á', u'č',  u'í',  u'Ú',  u'Ě',      u'é',      u'ů', u'ž',
                                          u'✓', u'\r', u'\n', u'\0', u'\uFFFD', u'\uFFFF', u'€', u'Ω'};
  const std::uint8_t b = in.Byte();
  switch (b >> 5) {
    case 0:
    case 1:
    case 2:
      return b;
    case 3:
      return static_cast<char16_t>(0xD800 + (b & 31) * 33);
    case 4:
      return static_cast<char16_t>(0xDC00 + (b & 31) * 33);
    case 5:
      return kLetters[b & 15];
    default:
      return static_cast<char16_t>(in.Word());
  }
}

std::string OutputOf(win32::DWORD codePage, const auto& write) {
  sim::Reset();
  velmora::ResetConsoleStateForTests();
  sim::SetOutputCodePage(codePage);
  write();
  Require(sim::Problems().empty(), "nothing left behind");
  return sim::OutputBytes(sim::StdHandle(win32::STD_OUTPUT_HANDLE));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr win32::DWORD kCodePages[] = {65001, 852, 1250, 437};
  fuzz::Input in(data, size);
  const win32::DWORD codePage = kCodePages[in.Byte() & 3];

  std::u16string whole;
  const std::string pieces = OutputOf(codePage, [&] {
    while (!in.Empty()) {
      const std::uint8_t op = in.Byte();
      if ((op & 3) == 0) {
        // Long lines cross the writer's 256-unit buffer.
        std::u16string line;
        for (std::size_t n = (op >> 2) * 12u; n > 0 && !in.Empty(); --n) line += Unit(in);
        velmora::Console::WriteLine(line);
        whole += line + u"\r\n";
      } else if ((op & 3) == 1) {
        velmora::Console::WriteLine();
        whole += u"\r\n";
      } else {
        const char16_t unit = Unit(in);
        velmora::Console::Write(unit);
        whole += unit;
      }
    }
    // A high surrogate held at the end goes out with the line end.
    velmora::Console::WriteLine();
  });
  const std::string atOnce = OutputOf(codePage, [&] { velmora::Console::WriteLine(whole); });
  Require(pieces == atOnce, "the pieces' bytes are the whole text's bytes");
  return 0;
}
