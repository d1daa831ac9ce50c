// The simulated Windows behind the seam, for tests. One process-wide state,
// reset per test. Each area (registry, tokens, console) keeps its own state in
// its own file and registers a reset hook and a leak check here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "win32/win32.h"

namespace sim {

// One platform call as the log keeps it: the function and its arguments as
// texts (unsigned numbers and handles in hex, signed numbers in decimal,
// UTF-16 texts as UTF-8 in double quotes, null pointers as "null").
struct Call {
  std::string function;
  std::vector<std::string> args;
  std::string ToString() const;
};

// What an injected fault does: optionally run an action at the moment of the
// call (it may change the simulated state), then, when fail is set, make the
// call return `result` with the thread's last error set to `error`.
struct Fault {
  std::int64_t result = 0;
  std::uint32_t error = 0;
  bool fail = true;
  std::function<void()> action;
};

// The call returns `result` with last error `error`.
inline Fault Fails(std::int64_t result, std::uint32_t error) { return Fault{result, error, true, {}}; }
// The action runs at the moment of the call, which then proceeds normally.
inline Fault Does(std::function<void()> action) { return Fault{0, 0, false, std::move(action)}; }

// Back to a clean machine: call log, faults, last error, allocations and every
// area's state.
void Reset();

const std::vector<Call>& Calls();
std::vector<Call> CallsOf(std::string_view function);
std::size_t CountOf(std::string_view function);
void ClearCalls();

// Make the n-th call of `function` from now on (1 = the next one) do `fault`.
void InjectNth(std::string function, int n, Fault fault);
inline void InjectNext(std::string function, Fault fault) { InjectNth(std::move(function), 1, std::move(fault)); }
// Make every call of `function` from now on do `fault`.
void InjectAlways(std::string function, Fault fault);
// Consulted for every call before the per-function faults: the k-th platform
// call overall (1-based, counted from the last Reset) gets what the chooser
// returns, if anything.
void InjectGlobal(std::function<std::optional<Fault>(std::size_t index, const Call& call)> chooser);
std::size_t CallCount();

// System message texts for FormatMessageW. A code without a text has none.
void SetSystemText(std::uint32_t code, std::u16string text);
void RemoveSystemText(std::uint32_t code);

// LocalAlloc/LocalFree accounting.
std::size_t LiveLocalAllocs();
std::size_t LocalFreeErrors();  // frees of unknown or already freed blocks

// Held for the whole of every simulated call, so that a test failing heap
// allocations can leave the simulation's own bookkeeping alone: on Windows a
// platform call never raises a C++ exception.
struct CallScope {
  CallScope();
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
};
bool InCall();

// Raised by win32::ExitProcess so that a test can see the process end.
struct ProcessExit {
  std::uint32_t code;
};

// Everything an area's leak check found (open handles, unfreed blocks,
// double closes); empty when the machine is clean.
std::vector<std::string> Problems();

// For the areas.
void OnReset(std::function<void()> hook);
void OnProblems(std::function<void(std::vector<std::string>&)> check);

// Logs a call and returns the fault that applies to it, if any. An action of
// the fault runs inside. Every simulated function starts with this.
template <typename... Args>
std::optional<Fault> Enter(const char* function, const Args&... args);

// Formatting of call arguments.
std::string Arg(std::uint64_t v);
std::string Arg(std::uint32_t v);
std::string Arg(std::uint16_t v);
std::string Arg(std::int64_t v);
std::string Arg(std::int32_t v);
std::string Arg(const char16_t* text);
std::string Arg(const void* pointer);
std::string Arg(std::nullptr_t);
std::string Arg(const std::string& preformatted);
std::string Utf8(std::u16string_view text);

std::optional<Fault> EnterLogged(Call call);

template <typename... Args>
std::optional<Fault> Enter(const char* function, const Args&... args) {
  Call call{function, {Arg(args)...}};
  return EnterLogged(std::move(call));
}

// Applies a fault that fails: sets the last error and gives the result.
template <typename R>
R Fail(const Fault& fault) {
  win32::SetLastError(fault.error);
  if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(static_cast<std::intptr_t>(fault.result));
  } else {
    return static_cast<R>(fault.result);
  }
}

}  // namespace sim
