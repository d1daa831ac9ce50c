// Process entry. The C runtime's start-up splits the command line (quotes
// group, no wildcard expansion) before wmain runs.
#include <string>
#include <vector>

#include "app/Program.h"
#include "app/TopLevelGuard.h"

int wmain(int argc, wchar_t** argv) {
  return velmora::RunWithTopLevelGuard([&] {
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) {
      std::u16string argument;
      for (const wchar_t* p = argv[i]; *p != L'\0'; ++p) argument += static_cast<char16_t>(*p);
      arguments.push_back(std::move(argument));
    }
    return velmora::Program::Main(arguments);
  });
}
