// The simulated access tokens, for tests: a primary process token and an
// optional impersonation token on the calling thread, each with its groups
// and the rights with which it can be opened. After sim::Reset() the machine
// is an elevated administrator's: Administrators enabled in the process
// token, no thread token. Every token handle handed out must be closed
// exactly once; leftovers and bad closes are reported through sim::Problems().
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "win32/win32.h"

namespace sim {

// Codes that only the simulation needs to name.
constexpr win32::DWORD ERROR_NO_IMPERSONATION_TOKEN = 1309;
constexpr win32::DWORD ERROR_CANT_OPEN_ANONYMOUS = 1347;
constexpr win32::DWORD TOKEN_ALL_ACCESS = 0xF01FF;

enum class GroupState { Enabled, DenyOnly };

struct Group {
  std::vector<std::uint8_t> sid;  // binary form
  GroupState state = GroupState::Enabled;
};

// Binary form of S-1-authority-sub-...
std::vector<std::uint8_t> SidBytes(std::uint64_t authority, std::initializer_list<std::uint32_t> subAuthorities);
std::vector<std::uint8_t> AdministratorsSid();  // S-1-5-32-544
std::vector<std::uint8_t> UsersSid();           // S-1-5-32-545
inline Group Enabled(std::vector<std::uint8_t> sid) { return Group{std::move(sid), GroupState::Enabled}; }
inline Group DenyOnly(std::vector<std::uint8_t> sid) { return Group{std::move(sid), GroupState::DenyOnly}; }

// The process token's groups and the rights it can be opened with (a
// MAXIMUM_ALLOWED open gets exactly these).
void SetProcessToken(std::vector<Group> groups, win32::DWORD openableAccess = TOKEN_ALL_ACCESS);
// The calling thread impersonates a token of the level (win32::SecurityAnonymous
// to win32::SecurityDelegation).
void SetThreadToken(std::int32_t level, std::vector<Group> groups, win32::DWORD openableAccess = TOKEN_ALL_ACCESS);
void ClearThreadToken();

// Make every size query of GetTokenInformation report this length instead of
// the real one (nullopt: the real one).
void SetReportedTokenInfoLength(std::optional<win32::DWORD> length);

// Token handles handed out and not yet closed.
std::size_t OpenTokenHandles();

}  // namespace sim
