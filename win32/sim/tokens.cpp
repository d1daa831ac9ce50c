// Simulated access tokens. Where Windows and Wine differ, this follows Windows
// and says so; the rest was checked under Wine.
#include "win32/sim/tokens.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "win32/sim/sim.h"

namespace sim {
namespace {

constexpr win32::HANDLE kCurrentProcess = static_cast<win32::HANDLE>(-1);
constexpr win32::HANDLE kCurrentThread = static_cast<win32::HANDLE>(-2);

struct Token {
  bool primary = true;
  std::int32_t level = win32::SecurityAnonymous;  // impersonation tokens only
  std::vector<Group> groups;
  win32::DWORD openableAccess = TOKEN_ALL_ACCESS;
};

struct OpenHandle {
  std::shared_ptr<const Token> token;
  win32::DWORD access;
  std::string what;
};

struct State {
  std::shared_ptr<const Token> process;
  std::shared_ptr<const Token> thread;
  std::map<win32::HANDLE, OpenHandle> handles;
  win32::HANDLE next = 0x1000;
  std::size_t badCloses = 0;
  std::optional<win32::DWORD> reportedLength;
};

State& S() {
  static State s;
  return s;
}

void DefaultMachine() {
  State& s = S();
  auto process = std::make_shared<Token>();
  process->groups = {Enabled(SidBytes(1, {0})), Enabled(AdministratorsSid()), Enabled(UsersSid())};
  s.process = std::move(process);
  s.thread = nullptr;
  s.handles.clear();
  s.next = 0x1000;
  s.badCloses = 0;
  s.reportedLength.reset();
}

const bool registered = [] {
  DefaultMachine();
  OnReset(DefaultMachine);
  OnProblems([](std::vector<std::string>& problems) {
    for (const auto& [handle, open] : S().handles) {
      problems.push_back("token handle " + Arg(static_cast<std::uint64_t>(handle)) + " (" + open.what + ") not closed");
    }
    if (S().badCloses != 0) problems.push_back(std::to_string(S().badCloses) + " bad CloseHandle call(s)");
  });
  return true;
}();

std::size_t SidLength(const void* sid) {
  return 8 + 4 * static_cast<std::size_t>(static_cast<const std::uint8_t*>(sid)[1]);
}

std::string SidHex(const void* sid) {
  if (sid == nullptr) return "null";
  std::string out;
  const auto* bytes = static_cast<const std::uint8_t*>(sid);
  for (std::size_t i = 0; i < SidLength(sid); ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    if (i != 0) out += ' ';
    out += b;
  }
  return out;
}

// The rights an open gets, or nothing when the token refuses them.
std::optional<win32::DWORD> Grant(const Token& token, win32::DWORD desired) {
  const win32::DWORD specific = desired & ~win32::MAXIMUM_ALLOWED;
  if ((specific & ~token.openableAccess) != 0) return std::nullopt;
  if ((desired & win32::MAXIMUM_ALLOWED) == 0) return specific;
  if (token.openableAccess == 0) return std::nullopt;
  return token.openableAccess;
}

win32::HANDLE Open(std::shared_ptr<const Token> token, win32::DWORD access, std::string what) {
  State& s = S();
  win32::HANDLE handle = s.next;
  s.next += 4;  // never reused, so a second close of a handle is always seen
  s.handles[handle] = OpenHandle{std::move(token), access, std::move(what)};
  return handle;
}

const OpenHandle* Find(win32::HANDLE handle) {
  auto it = S().handles.find(handle);
  return it == S().handles.end() ? nullptr : &it->second;
}

win32::BOOL Refuse(win32::DWORD error) {
  win32::SetLastError(error);
  return 0;
}

}  // namespace

std::vector<std::uint8_t> SidBytes(std::uint64_t authority, std::initializer_list<std::uint32_t> subAuthorities) {
  std::vector<std::uint8_t> b{1, static_cast<std::uint8_t>(subAuthorities.size())};
  for (int shift = 40; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(authority >> shift));
  for (std::uint32_t sub : subAuthorities) {
    for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<std::uint8_t>(sub >> shift));
  }
  return b;
}

std::vector<std::uint8_t> AdministratorsSid() { return SidBytes(5, {32, 544}); }
std::vector<std::uint8_t> UsersSid() { return SidBytes(5, {32, 545}); }

void SetProcessToken(std::vector<Group> groups, win32::DWORD openableAccess) {
  auto token = std::make_shared<Token>();
  token->groups = std::move(groups);
  token->openableAccess = openableAccess;
  S().process = std::move(token);
}

void SetThreadToken(std::int32_t level, std::vector<Group> groups, win32::DWORD openableAccess) {
  auto token = std::make_shared<Token>();
  token->primary = false;
  token->level = level;
  token->groups = std::move(groups);
  token->openableAccess = openableAccess;
  S().thread = std::move(token);
}

void ClearThreadToken() { S().thread = nullptr; }

void SetReportedTokenInfoLength(std::optional<win32::DWORD> length) { S().reportedLength = length; }

std::size_t OpenTokenHandles() { return S().handles.size(); }

}  // namespace sim

namespace win32 {

HANDLE GetCurrentThread() {
  sim::CallScope scope;
  if (auto f = sim::Enter("GetCurrentThread")) return sim::Fail<HANDLE>(*f);
  return sim::kCurrentThread;
}

HANDLE GetCurrentProcess() {
  sim::CallScope scope;
  if (auto f = sim::Enter("GetCurrentProcess")) return sim::Fail<HANDLE>(*f);
  return sim::kCurrentProcess;
}

BOOL OpenThreadToken(HANDLE thread, DWORD desired, BOOL openAsSelf, HANDLE* token) {
  *token = 0;
  sim::CallScope scope;
  if (auto f = sim::Enter("OpenThreadToken", thread, desired, openAsSelf)) return sim::Fail<BOOL>(*f);
  if (thread != sim::kCurrentThread) return sim::Refuse(ERROR_INVALID_HANDLE);
  const auto& impersonated = sim::S().thread;
  if (impersonated == nullptr) return sim::Refuse(ERROR_NO_TOKEN);
  // Seen under Wine, as on Windows: an anonymous-level token cannot be opened,
  // whichever context the access check runs in.
  if (impersonated->level == SecurityAnonymous) return sim::Refuse(sim::ERROR_CANT_OPEN_ANONYMOUS);
  auto access = sim::Grant(*impersonated, desired);
  if (!access) return sim::Refuse(ERROR_ACCESS_DENIED);
  *token = sim::Open(impersonated, *access, "thread token");
  return 1;
}

BOOL OpenProcessToken(HANDLE process, DWORD desired, HANDLE* token) {
  *token = 0;
  sim::CallScope scope;
  if (auto f = sim::Enter("OpenProcessToken", process, desired)) return sim::Fail<BOOL>(*f);
  if (process != sim::kCurrentProcess) return sim::Refuse(ERROR_INVALID_HANDLE);
  auto access = sim::Grant(*sim::S().process, desired);
  if (!access) return sim::Refuse(ERROR_ACCESS_DENIED);
  *token = sim::Open(sim::S().process, *access, "process token");
  return 1;
}

BOOL GetTokenInformation(HANDLE token, DWORD infoClass, void* info, DWORD length, DWORD* returnLength) {
  sim::CallScope scope;
  if (auto f = sim::Enter("GetTokenInformation", token, infoClass, static_cast<const void*>(info), length))
    return sim::Fail<BOOL>(*f);
  // Windows checks the handle and its rights before the size; Wine answers
  // ERROR_INSUFFICIENT_BUFFER to a size query on any handle.
  const sim::OpenHandle* open = sim::Find(token);
  if (open == nullptr) return sim::Refuse(ERROR_INVALID_HANDLE);
  if ((open->access & TOKEN_QUERY) == 0) return sim::Refuse(ERROR_ACCESS_DENIED);
  if (infoClass != TokenType && infoClass != TokenImpersonationLevel) return sim::Refuse(ERROR_INVALID_PARAMETER);
  constexpr DWORD kNeeded = sizeof(std::int32_t);
  if (length < kNeeded) {
    *returnLength = sim::S().reportedLength.value_or(kNeeded);
    return sim::Refuse(ERROR_INSUFFICIENT_BUFFER);
  }
  // Seen under Wine: the size query of a primary token's level succeeds, the
  // query itself is refused.
  if (infoClass == TokenImpersonationLevel && open->token->primary) return sim::Refuse(ERROR_INVALID_PARAMETER);
  const std::int32_t value =
      infoClass == TokenType ? (open->token->primary ? TokenPrimary : TokenImpersonation) : open->token->level;
  std::memcpy(info, &value, sizeof value);
  *returnLength = kNeeded;
  return 1;
}

BOOL DuplicateTokenEx(HANDLE token, DWORD desired, const SECURITY_ATTRIBUTES* attributes, std::int32_t level,
                      std::int32_t tokenType, HANDLE* newToken) {
  *newToken = 0;
  sim::CallScope scope;
  if (auto f = sim::Enter("DuplicateTokenEx", token, desired, static_cast<const void*>(attributes), level, tokenType))
    return sim::Fail<BOOL>(*f);
  const sim::OpenHandle* open = sim::Find(token);
  if (open == nullptr) return sim::Refuse(ERROR_INVALID_HANDLE);
  if ((open->access & TOKEN_DUPLICATE) == 0) return sim::Refuse(ERROR_ACCESS_DENIED);
  if (level < SecurityAnonymous || level > SecurityDelegation ||
      (tokenType != TokenPrimary && tokenType != TokenImpersonation))
    return sim::Refuse(ERROR_INVALID_PARAMETER);
  if (!open->token->primary && open->token->level < level) return sim::Refuse(ERROR_BAD_IMPERSONATION_LEVEL);
  auto copy = std::make_shared<sim::Token>(*open->token);
  copy->primary = tokenType == TokenPrimary;
  copy->level = level;
  const DWORD access = (desired & MAXIMUM_ALLOWED) != 0 ? sim::TOKEN_ALL_ACCESS : desired;
  *newToken = sim::Open(std::move(copy), access, "duplicate token");
  return 1;
}

BOOL CheckTokenMembership(HANDLE token, const void* sid, BOOL* isMember) {
  sim::CallScope scope;
  if (auto f = sim::Enter("CheckTokenMembership", token, sim::SidHex(sid))) return sim::Fail<BOOL>(*f);
  if (sid == nullptr) return sim::Refuse(ERROR_INVALID_PARAMETER);
  std::shared_ptr<const sim::Token> asked;
  if (token == 0) {
    // No token: Windows asks the thread's impersonation token, else the
    // process token.
    asked = sim::S().thread != nullptr ? sim::S().thread : sim::S().process;
  } else {
    const sim::OpenHandle* open = sim::Find(token);
    if (open == nullptr) return sim::Refuse(ERROR_INVALID_HANDLE);
    // Seen under Wine, as documented for Windows.
    if (open->token->primary) return sim::Refuse(sim::ERROR_NO_IMPERSONATION_TOKEN);
    if ((open->access & TOKEN_QUERY) == 0) return sim::Refuse(ERROR_ACCESS_DENIED);
    asked = open->token;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(sid);
  const std::vector<std::uint8_t> wanted(bytes, bytes + sim::SidLength(sid));
  *isMember = 0;
  for (const sim::Group& group : asked->groups) {
    if (group.sid == wanted && group.state == sim::GroupState::Enabled) *isMember = 1;
  }
  return 1;
}

BOOL CloseHandle(HANDLE handle) {
  sim::CallScope scope;
  // Closing a valid handle cannot be refused: an injected failure closes it
  // all the same and only changes the answer.
  const std::optional<sim::Fault> fault = sim::Enter("CloseHandle", handle);
  if (handle == sim::kCurrentProcess || handle == sim::kCurrentThread) return fault ? sim::Fail<BOOL>(*fault) : 1;
  if (sim::S().handles.erase(handle) == 0) {
    sim::S().badCloses++;
    return sim::Refuse(ERROR_INVALID_HANDLE);
  }
  return fault ? sim::Fail<BOOL>(*fault) : 1;
}

}  // namespace win32
