#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "win32/sim/sim.h"

namespace sim {
namespace {

struct Pending {
  int remaining;  // calls of the function still to pass before the fault; 0 = always
  bool always;
  Fault fault;
};

struct State {
  std::vector<Call> calls;
  std::size_t callCount = 0;
  std::map<std::string, std::vector<Pending>, std::less<>> pending;
  std::function<std::optional<Fault>(std::size_t, const Call&)> global;
  std::map<std::uint32_t, std::u16string> texts;
  std::set<void*> liveBlocks;
  std::size_t freeErrors = 0;
};

State& S() {
  static State s;
  return s;
}

std::vector<std::function<void()>>& ResetHooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

std::vector<std::function<void(std::vector<std::string>&)>>& ProblemChecks() {
  static std::vector<std::function<void(std::vector<std::string>&)>> checks;
  return checks;
}

thread_local std::uint32_t lastError = 0;
thread_local int callDepth = 0;

void DefaultTexts(std::map<std::uint32_t, std::u16string>& t) {
  t[0] = u"The operation completed successfully.\r\n";
  t[2] = u"The system cannot find the file specified.\r\n";
  t[3] = u"The system cannot find the path specified.\r\n";
  t[4] = u"The system cannot open the file.\r\n";
  t[5] = u"Access is denied.\r\n";
  t[6] = u"The handle is invalid.\r\n";
  t[8] = u"Not enough memory resources are available to process this command.\r\n";
  t[24] = u"The program issued a command but the command length is incorrect.\r\n";
  t[32] = u"The process cannot access the file because it is being used by another process.\r\n";
  t[80] = u"The file exists.\r\n";
  t[87] = u"The parameter is incorrect.\r\n";
  t[109] = u"The pipe has been ended.\r\n";
  t[122] = u"The data area passed to a system call is too small.\r\n";
  t[183] = u"Cannot create a file when that file already exists.\r\n";
  t[206] = u"The filename or extension is too long.\r\n";
  t[232] = u"The pipe is being closed.\r\n";
  t[233] = u"No process is on the other end of the pipe.\r\n";
  t[234] = u"More data is available.\r\n";
  t[995] = u"The I/O operation has been aborted because of either a thread exit or an application request.\r\n";
  t[1008] = u"An attempt was made to reference a token that does not exist.\r\n";
  t[1021] = u"Cannot create a stable subkey under a volatile parent key.\r\n";
  t[1346] =
      u"Either a required impersonation level was not provided, or the provided impersonation level is "
      u"invalid.\r\n";
  // A text longer than the 255 units a single call can carry.
  std::u16string longText = u"The simulated system text for code 1999 is deliberately long:";
  while (longText.size() < 400) longText += u" padding";
  longText += u" end.\r\n";
  t[1999] = longText;
}

}  // namespace

std::string Call::ToString() const {
  std::string s = function + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i != 0) s += ", ";
    s += args[i];
  }
  return s + ")";
}

void Reset() {
  State& s = S();
  s.calls.clear();
  s.callCount = 0;
  s.pending.clear();
  s.global = nullptr;
  s.texts.clear();
  DefaultTexts(s.texts);
  for (void* p : s.liveBlocks) std::free(p);
  s.liveBlocks.clear();
  s.freeErrors = 0;
  lastError = 0;
  for (auto& hook : ResetHooks()) hook();
}

const std::vector<Call>& Calls() { return S().calls; }

std::vector<Call> CallsOf(std::string_view function) {
  std::vector<Call> out;
  for (const Call& c : S().calls)
    if (c.function == function) out.push_back(c);
  return out;
}

std::size_t CountOf(std::string_view function) { return CallsOf(function).size(); }

void ClearCalls() { S().calls.clear(); }

std::size_t CallCount() { return S().callCount; }

void InjectNth(std::string function, int n, Fault fault) {
  S().pending[std::move(function)].push_back(Pending{n, false, std::move(fault)});
}

void InjectAlways(std::string function, Fault fault) {
  S().pending[std::move(function)].push_back(Pending{0, true, std::move(fault)});
}

void InjectGlobal(std::function<std::optional<Fault>(std::size_t, const Call&)> chooser) {
  S().global = std::move(chooser);
}

std::optional<Fault> EnterLogged(Call call) {
  State& s = S();
  s.callCount++;
  std::optional<Fault> chosen;
  if (s.global) chosen = s.global(s.callCount, call);
  auto it = s.pending.find(call.function);
  if (it != s.pending.end()) {
    for (auto p = it->second.begin(); p != it->second.end();) {
      if (p->always) {
        if (!chosen) chosen = p->fault;
        ++p;
        continue;
      }
      if (--p->remaining == 0) {
        if (!chosen) chosen = p->fault;
        p = it->second.erase(p);
      } else {
        ++p;
      }
    }
  }
  s.calls.push_back(std::move(call));
  if (chosen && chosen->action) chosen->action();
  if (chosen && !chosen->fail) return std::nullopt;
  return chosen;
}

void SetSystemText(std::uint32_t code, std::u16string text) { S().texts[code] = std::move(text); }
void RemoveSystemText(std::uint32_t code) { S().texts.erase(code); }

CallScope::CallScope() { ++callDepth; }
CallScope::~CallScope() { --callDepth; }
bool InCall() { return callDepth > 0; }

std::size_t LiveLocalAllocs() { return S().liveBlocks.size(); }
std::size_t LocalFreeErrors() { return S().freeErrors; }

std::vector<std::string> Problems() {
  std::vector<std::string> out;
  if (!S().liveBlocks.empty()) out.push_back(std::to_string(S().liveBlocks.size()) + " LocalAlloc block(s) not freed");
  if (S().freeErrors != 0) out.push_back(std::to_string(S().freeErrors) + " bad LocalFree call(s)");
  for (auto& check : ProblemChecks()) check(out);
  return out;
}

void OnReset(std::function<void()> hook) { ResetHooks().push_back(std::move(hook)); }
void OnProblems(std::function<void(std::vector<std::string>&)> check) { ProblemChecks().push_back(std::move(check)); }

std::string Arg(std::uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}
std::string Arg(std::uint32_t v) { return Arg(static_cast<std::uint64_t>(v)); }
std::string Arg(std::uint16_t v) { return Arg(static_cast<std::uint64_t>(v)); }
std::string Arg(std::int64_t v) { return std::to_string(v); }
std::string Arg(std::int32_t v) { return std::to_string(v); }
std::string Arg(const char16_t* text) {
  if (text == nullptr) return "null";
  return "\"" + Utf8(text) + "\"";
}
std::string Arg(const void* pointer) { return pointer == nullptr ? "null" : "ptr"; }
std::string Arg(std::nullptr_t) { return "null"; }
std::string Arg(const std::string& preformatted) { return preformatted; }

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace sim

// The thread and error functions of kernel32.
namespace win32 {

DWORD GetLastError() { return sim::lastError; }
void SetLastError(DWORD error) { sim::lastError = error; }
DWORD GetCurrentThreadId() {
  sim::CallScope scope;
  if (auto f = sim::Enter("GetCurrentThreadId")) return sim::Fail<DWORD>(*f);
  return 0x1234;
}

DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char16_t* buffer, DWORD size,
                     void* arguments) {
  sim::CallScope scope;
  if (auto f = sim::Enter("FormatMessageW", flags, source, messageId, languageId, static_cast<const void*>(buffer),
                          size, arguments))
    return sim::Fail<DWORD>(*f);
  auto& texts = sim::S().texts;
  auto it = texts.find(messageId);
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || it == texts.end()) {
    SetLastError(317);  // ERROR_MR_MID_NOT_FOUND
    return 0;
  }
  const std::u16string& text = it->second;
  if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
    auto* block = static_cast<char16_t*>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(char16_t)));
    if (block == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    *reinterpret_cast<char16_t**>(buffer) = block;
    return static_cast<DWORD>(text.size());
  }
  if (text.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return static_cast<DWORD>(text.size());
}

HLOCAL LocalAlloc(DWORD flags, std::size_t bytes) {
  sim::CallScope scope;
  if (auto f = sim::Enter("LocalAlloc", flags, static_cast<std::uint64_t>(bytes))) return sim::Fail<HLOCAL>(*f);
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memset(p, 0xBD, bytes);
  sim::S().liveBlocks.insert(p);
  return p;
}

HLOCAL LocalFree(HLOCAL memory) {
  sim::CallScope scope;
  // Freeing a valid block cannot be refused: an injected failure frees it
  // all the same and only changes the answer (the block, as a failure gives).
  const std::optional<sim::Fault> fault = sim::Enter("LocalFree", static_cast<const void*>(memory));
  if (memory == nullptr) return fault ? sim::Fail<HLOCAL>(*fault) : nullptr;
  auto& live = sim::S().liveBlocks;
  auto it = live.find(memory);
  if (it == live.end()) {
    sim::S().freeErrors++;
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  live.erase(it);
  std::free(memory);
  if (fault) {
    SetLastError(fault->error);
    return memory;
  }
  return nullptr;
}

void ExitProcess(DWORD exitCode) {
  sim::CallScope scope;
  sim::Enter("ExitProcess", exitCode);
  throw sim::ProcessExit{exitCode};
}

}  // namespace win32
