// Registry keys. Failure contract: an operation that finds nothing (a missing
// key, a missing value, a query error) gives no key or an absent value; every
// other failure is raised as one of the failure kinds and leaves the keys as
// they were, except ERROR_INVALID_HANDLE, which closes the key it came from.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "registry/RegistryValue.h"
#include "registry/SafeRegistryHandle.h"

namespace velmora {

class RegistryKey {
 public:
  static constexpr win32::DWORD kReadAccess = 0x20019;
  static constexpr win32::DWORD kReadWriteAccess = 0x2001F;

  // Closes the key (RAII): a key leaving scope on a failure is closed too.
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // A null pointer is a missing name. No key (null) for a missing subkey and
  // for every open error but access denied (SecurityException).
  std::unique_ptr<RegistryKey> OpenSubKey(const char16_t* name, bool writable);
  std::unique_ptr<RegistryKey> OpenSubKey(std::u16string_view name, bool writable);
  std::unique_ptr<RegistryKey> OpenSubKey(const char16_t* name);
  std::unique_ptr<RegistryKey> OpenSubKey(std::u16string_view name);

  // The existing subkey, or a new one. Null only when the system reports
  // success without a handle.
  std::unique_ptr<RegistryKey> CreateSubKey(const char16_t* name);
  std::unique_ptr<RegistryKey> CreateSubKey(std::u16string_view name);
  std::unique_ptr<RegistryKey> CreateSubKey(const char16_t* name, RegistryKeyPermissionCheck mode,
                                            RegistryOptions options);
  std::unique_ptr<RegistryKey> CreateSubKey(std::u16string_view name, RegistryKeyPermissionCheck mode,
                                            RegistryOptions options);

  // A null pointer reads the key's default value. Absent for a missing value,
  // any query error and the types that are not decoded.
  RegistryValue GetValue(const char16_t* name);
  RegistryValue GetValue(std::u16string_view name);

  // Writes a REG_DWORD of the integer's 4 bytes, least significant first.
  void SetValue(const char16_t* name, std::int32_t value, RegistryValueKind kind);
  void SetValue(std::u16string_view name, std::int32_t value, RegistryValueKind kind);

  // Never fails; a second call does nothing; the root stays open.
  void Dispose() noexcept;
  // The key's full name; fails like any operation once the key is closed.
  std::u16string ToString() const;

  // Raises the failure for a registry error code; name is the key name that
  // the failure text carries, if any. ERROR_INVALID_HANDLE closes this key
  // without closing its handle.
  [[noreturn]] void Win32Error(std::int32_t code, std::optional<std::u16string_view> name);

  bool IsClosed() const { return closed_.load(); }
  bool IsSystemKey() const { return systemKey_; }
  bool HasWriteAccess() const { return writable_; }
  RegistryKeyPermissionCheck CheckMode() const { return checkMode_; }

  // Key-name checks and fix-up, as applied to every subkey name.
  static void ValidateKeyName(std::optional<std::u16string_view> name);
  static std::u16string FixupName(std::u16string_view name);

 private:
  friend class Registry;
  RegistryKey(win32::HKEY handle, bool owns, std::u16string name, bool systemKey, bool writable,
              RegistryKeyPermissionCheck checkMode);

  std::unique_ptr<RegistryKey> Open(std::optional<std::u16string_view> name, bool writable);
  std::unique_ptr<RegistryKey> Create(std::optional<std::u16string_view> name, RegistryKeyPermissionCheck mode,
                                      RegistryOptions options);
  RegistryValue Get(std::optional<std::u16string_view> name);
  void Set(std::optional<std::u16string_view> name, std::int32_t value);
  // The probe of CreateSubKey: like OpenSubKey, but every failure gives none.
  std::unique_ptr<RegistryKey> InternalOpenSubKeyWithoutSecurityChecks(std::u16string_view name, bool writable);
  std::unique_ptr<RegistryKey> MakeSubKey(win32::HKEY handle, std::u16string_view fixedName, bool writable,
                                          RegistryKeyPermissionCheck checkMode) const;
  void EnsureNotDisposed() const;
  void EnsureWriteable() const;

  // Lives as long as the key, so that a call still holding a use when the key
  // is closed ends it safely; the handle itself is released by that last use.
  std::unique_ptr<SafeRegistryHandle> handle_;
  std::atomic<bool> closed_{false};
  std::u16string name_;
  bool systemKey_;
  bool writable_;
  RegistryKeyPermissionCheck checkMode_;
};

class Registry {
 public:
  // The HKEY_LOCAL_MACHINE root: made on first use without a system call,
  // shared, never closed.
  static RegistryKey& MachineRoot();

  // Only for tests that run several "processes" in one: the next use makes a
  // new root, as a new process would.
  static void ResetMachineRootForTests();

 private:
  static RegistryKey*& MachineRootSlot();
};

// Expands %NAME% references through the system; an empty text makes no call.
std::u16string ExpandEnvironmentVariables(const std::u16string& text);

}  // namespace velmora
