#include "registry/RegistryKey.h"

#include <cstring>
#include <exception>
#include <vector>

#include "failure/Exceptions.h"
#include "failure/SystemErrors.h"
#include "registry/BufferPool.h"

namespace velmora {
namespace {

constexpr std::size_t kMaxKeyNamePart = 255;
constexpr std::size_t kMaxValueName = 16383;
constexpr win32::DWORD kFirstQueryBytes = 512;
constexpr win32::DWORD kFirstExpandUnits = 128;
constexpr std::int32_t kInt32Max = 2147483647;

const char16_t* const kClosedKey = u"Cannot access a closed registry key.";
const char16_t* const kTooLarge = u"RegistryKey.GetValue does not support values with more than Int32.MaxValue bytes.";

// A NUL-terminated copy of a name, or null for a missing one.
class CName {
 public:
  explicit CName(std::optional<std::u16string_view> name) {
    if (name) text_.emplace(*name);
  }
  const char16_t* get() const { return text_ ? text_->c_str() : nullptr; }

 private:
  std::optional<std::u16string> text_;
};

std::optional<std::u16string_view> Optional(const char16_t* name) {
  if (name == nullptr) return std::nullopt;
  return std::u16string_view(name);
}

bool IsValidHandle(win32::HKEY h) { return h != 0 && h != ~win32::HKEY{0}; }

std::uint64_t LittleEndian(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t v = 0;
  for (std::size_t i = count; i-- > 0;) v = (v << 8) | bytes[i];
  return v;
}

std::u16string Units(const std::uint8_t* bytes, std::size_t units) {
  std::u16string text(units, u'\0');
  for (std::size_t i = 0; i < units; ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | (static_cast<unsigned>(bytes[2 * i + 1]) << 8));
  return text;
}

std::vector<std::u16string> SplitMulti(const std::u16string& units) {
  std::vector<std::u16string> list;
  std::size_t pos = 0;
  while (units.size() - pos > 1 || (units.size() - pos == 1 && units[pos] != u'\0')) {
    const std::size_t zero = units.find(u'\0', pos);
    if (zero == std::u16string::npos) {
      list.push_back(units.substr(pos));
      break;
    }
    list.push_back(units.substr(pos, zero - pos));
    pos = zero + 1;
  }
  return list;
}

}  // namespace

RegistryKey::RegistryKey(win32::HKEY handle, bool owns, std::u16string name, bool systemKey, bool writable,
                         RegistryKeyPermissionCheck checkMode)
    : handle_(std::make_unique<SafeRegistryHandle>(handle, owns)),
      name_(std::move(name)),
      systemKey_(systemKey),
      writable_(writable),
      checkMode_(checkMode) {}

RegistryKey::~RegistryKey() { Dispose(); }

// Never destroyed: nothing of the program runs at exit.
RegistryKey*& Registry::MachineRootSlot() {
  static RegistryKey* root = nullptr;
  return root;
}

// Made on first use; the program's one thread is the only user.
RegistryKey& Registry::MachineRoot() {
  RegistryKey*& root = MachineRootSlot();
  if (root == nullptr)
    root = new RegistryKey(win32::HKEY_LOCAL_MACHINE, false, u"HKEY_LOCAL_MACHINE", true, true,
                           RegistryKeyPermissionCheck::Default);
  return *root;
}

void Registry::ResetMachineRootForTests() {
  delete MachineRootSlot();
  MachineRootSlot() = nullptr;
}

void RegistryKey::ValidateKeyName(std::optional<std::u16string_view> name) {
  if (!name) throw ArgumentNullException(u"name");
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name->find(u'\\', start);
    const std::size_t length = (end == std::u16string_view::npos ? name->size() : end) - start;
    if (length > kMaxKeyNamePart)
      throw ArgumentException(u"Registry key names should not be greater than 255 characters.", u"name");
    if (end == std::u16string_view::npos) return;
    start = end + 1;
  }
}

std::u16string RegistryKey::FixupName(std::u16string_view name) {
  std::u16string fixed(name);
  if (fixed.find(u'\\') == std::u16string::npos) return fixed;
  // Every run of backslashes from position 1 on keeps only its first one;
  // position 0 is not looked at, so a leading run keeps two.
  std::vector<bool> drop(fixed.size(), false);
  bool any = false;
  for (std::size_t i = 1; i + 1 < fixed.size();) {
    if (fixed[i] != u'\\') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    for (; j < fixed.size() && fixed[j] == u'\\'; ++j) drop[j] = any = true;
    i = j;
  }
  if (any) {
    std::u16string kept;
    for (std::size_t i = 0; i < fixed.size(); ++i)
      if (!drop[i]) kept += fixed[i];
    fixed = std::move(kept);
  }
  if (!fixed.empty() && fixed.back() == u'\\') fixed.pop_back();
  return fixed;
}

void RegistryKey::EnsureNotDisposed() const {
  if (closed_.load()) throw ObjectDisposedException(name_, kClosedKey);
}

void RegistryKey::EnsureWriteable() const {
  EnsureNotDisposed();
  if (!writable_) throw UnauthorizedAccessException(u"Cannot write to the registry key.");
}

std::unique_ptr<RegistryKey> RegistryKey::MakeSubKey(win32::HKEY handle, std::u16string_view fixedName, bool writable,
                                                     RegistryKeyPermissionCheck checkMode) const {
  // Until the new key holds the handle, running out of memory must not lose it.
  try {
    std::u16string name = name_;
    name += u'\\';
    name += fixedName;
    return std::unique_ptr<RegistryKey>(new RegistryKey(handle, true, std::move(name), false, writable, checkMode));
  } catch (...) {
    SafeRegistryHandle(handle, true).Dispose();
    throw;
  }
}

std::unique_ptr<RegistryKey> RegistryKey::OpenSubKey(const char16_t* name, bool writable) {
  return Open(Optional(name), writable);
}
std::unique_ptr<RegistryKey> RegistryKey::OpenSubKey(std::u16string_view name, bool writable) {
  return Open(name, writable);
}
std::unique_ptr<RegistryKey> RegistryKey::OpenSubKey(const char16_t* name) { return Open(Optional(name), false); }
std::unique_ptr<RegistryKey> RegistryKey::OpenSubKey(std::u16string_view name) { return Open(name, false); }

std::unique_ptr<RegistryKey> RegistryKey::Open(std::optional<std::u16string_view> name, bool writable) {
  ValidateKeyName(name);
  EnsureNotDisposed();
  const std::u16string fixed = FixupName(*name);
  win32::HKEY result = 0;
  win32::LSTATUS rc = 0;
  {
    SafeRegistryHandle::Use use(*handle_);
    rc = win32::RegOpenKeyExW(handle_->DangerousGetHandle(), fixed.c_str(), 0,
                              writable ? kReadWriteAccess : kReadAccess, &result);
  }
  if (rc == 0 && IsValidHandle(result)) {
    RegistryKeyPermissionCheck mode = RegistryKeyPermissionCheck::Default;
    if (checkMode_ != RegistryKeyPermissionCheck::Default)
      mode = writable ? RegistryKeyPermissionCheck::ReadWriteSubTree : RegistryKeyPermissionCheck::ReadSubTree;
    return MakeSubKey(result, fixed, writable, mode);
  }
  SafeRegistryHandle(result, true).Dispose();
  if (rc == static_cast<win32::LSTATUS>(win32::ERROR_ACCESS_DENIED) ||
      rc == static_cast<win32::LSTATUS>(win32::ERROR_BAD_IMPERSONATION_LEVEL))
    throw SecurityException(u"Requested registry access is not allowed.");
  return nullptr;
}

std::unique_ptr<RegistryKey> RegistryKey::InternalOpenSubKeyWithoutSecurityChecks(std::u16string_view name,
                                                                                  bool writable) {
  ValidateKeyName(name);
  EnsureNotDisposed();
  win32::HKEY result = 0;
  win32::LSTATUS rc = 0;
  {
    SafeRegistryHandle::Use use(*handle_);
    rc = win32::RegOpenKeyExW(handle_->DangerousGetHandle(), std::u16string(name).c_str(), 0,
                              writable ? kReadWriteAccess : kReadAccess, &result);
  }
  if (rc == 0 && IsValidHandle(result)) return MakeSubKey(result, name, writable, RegistryKeyPermissionCheck::Default);
  SafeRegistryHandle(result, true).Dispose();
  return nullptr;
}

std::unique_ptr<RegistryKey> RegistryKey::CreateSubKey(const char16_t* name) {
  return Create(Optional(name), checkMode_, RegistryOptions::None);
}
std::unique_ptr<RegistryKey> RegistryKey::CreateSubKey(std::u16string_view name) {
  return Create(name, checkMode_, RegistryOptions::None);
}
std::unique_ptr<RegistryKey> RegistryKey::CreateSubKey(const char16_t* name, RegistryKeyPermissionCheck mode,
                                                       RegistryOptions options) {
  return Create(Optional(name), mode, options);
}
std::unique_ptr<RegistryKey> RegistryKey::CreateSubKey(std::u16string_view name, RegistryKeyPermissionCheck mode,
                                                       RegistryOptions options) {
  return Create(name, mode, options);
}

std::unique_ptr<RegistryKey> RegistryKey::Create(std::optional<std::u16string_view> name,
                                                 RegistryKeyPermissionCheck mode, RegistryOptions options) {
  const auto rawOptions = static_cast<std::int32_t>(options);
  const auto rawMode = static_cast<std::int32_t>(mode);
  if (rawOptions != 0 && rawOptions != 1)
    throw ArgumentException(u"The specified RegistryOptions value is invalid.", u"options");
  ValidateKeyName(name);
  if (rawMode < 0 || rawMode > 2)
    throw ArgumentException(u"The specified RegistryKeyPermissionCheck value is invalid.", u"mode");
  EnsureWriteable();
  const std::u16string fixed = FixupName(*name);
  const bool writable = mode != RegistryKeyPermissionCheck::ReadSubTree;

  if (std::unique_ptr<RegistryKey> existing = InternalOpenSubKeyWithoutSecurityChecks(fixed, writable)) {
    existing->checkMode_ = mode;
    return existing;
  }

  const win32::SECURITY_ATTRIBUTES attributes{0, nullptr, 0};
  win32::HKEY result = 0;
  win32::DWORD disposition = 0;
  win32::LSTATUS rc = 0;
  {
    SafeRegistryHandle::Use use(*handle_);
    rc = win32::RegCreateKeyExW(handle_->DangerousGetHandle(), fixed.c_str(), 0, nullptr,
                                static_cast<win32::DWORD>(rawOptions), writable ? kReadWriteAccess : kReadAccess,
                                &attributes, &result, &disposition);
  }
  if (rc == 0 && IsValidHandle(result)) {
    try {
      std::u16string keyName = name_;
      if (!fixed.empty()) keyName += u'\\' + fixed;
      return std::unique_ptr<RegistryKey>(new RegistryKey(result, true, std::move(keyName), false, writable, mode));
    } catch (...) {
      SafeRegistryHandle(result, true).Dispose();
      throw;
    }
  }
  SafeRegistryHandle(result, true).Dispose();
  if (rc != 0) Win32Error(rc, name_ + u'\\' + fixed);
  return nullptr;
}

RegistryValue RegistryKey::GetValue(const char16_t* name) { return Get(Optional(name)); }
RegistryValue RegistryKey::GetValue(std::u16string_view name) { return Get(name); }

RegistryValue RegistryKey::Get(std::optional<std::u16string_view> name) {
  EnsureNotDisposed();
  const CName valueName(name);
  std::uint8_t frame[kFirstQueryBytes];
  BorrowedBuffer borrowed;
  std::uint8_t* buffer = frame;
  std::size_t length = sizeof frame;
  win32::DWORD type = 0;
  win32::DWORD size = 0;
  win32::LSTATUS rc = 0;
  while (true) {
    type = 0;
    size = static_cast<win32::DWORD>(length);
    {
      SafeRegistryHandle::Use use(*handle_);
      rc = win32::RegQueryValueExW(handle_->DangerousGetHandle(), valueName.get(), nullptr, &type, buffer, &size);
    }
    if (static_cast<std::int32_t>(size) < 0) throw IOException(kTooLarge);
    if (rc != static_cast<win32::LSTATUS>(win32::ERROR_MORE_DATA)) break;
    borrowed.GiveBack();
    borrowed = BorrowedBuffer(size);
    buffer = borrowed.data();
    length = borrowed.size();
  }
  RegistryValue result;
  if (rc != 0) return result;

  switch (type) {
    case win32::REG_DWORD:
    case win32::REG_QWORD:
      if (size == 4) {
        result.data = static_cast<std::int32_t>(static_cast<std::uint32_t>(LittleEndian(buffer, 4)));
        return result;
      }
      if (size == 8) {
        result.data = static_cast<std::int64_t>(LittleEndian(buffer, 8));
        return result;
      }
      [[fallthrough]];
    case win32::REG_NONE:
    case win32::REG_BINARY:
    case win32::REG_DWORD_BIG_ENDIAN:
      result.data = std::vector<std::uint8_t>(buffer, buffer + size);
      return result;
    case win32::REG_SZ:
    case win32::REG_EXPAND_SZ:
    case win32::REG_MULTI_SZ:
      break;
    default:
      return result;
  }

  // Texts: an odd byte count gets a zero high byte for its last unit.
  if (size % 2 != 0) {
    if (static_cast<std::int32_t>(size) == kInt32Max) throw IOException(kTooLarge);
    if (size >= length) {
      BorrowedBuffer larger(static_cast<std::size_t>(size) + 1);
      std::memcpy(larger.data(), buffer, length);
      borrowed = std::move(larger);
      buffer = borrowed.data();
      length = borrowed.size();
    }
    buffer[size] = 0;
    ++size;
  }
  std::u16string units = Units(buffer, size / 2);
  borrowed.GiveBack();
  if (type == win32::REG_MULTI_SZ) {
    result.data = SplitMulti(units);
    return result;
  }
  if (!units.empty() && units.back() == u'\0') units.pop_back();
  if (type == win32::REG_EXPAND_SZ) units = ExpandEnvironmentVariables(units);
  result.data = std::move(units);
  return result;
}

std::u16string ExpandEnvironmentVariables(const std::u16string& text) {
  if (text.empty()) return text;
  char16_t frame[kFirstExpandUnits];
  std::vector<char16_t> grown;
  char16_t* buffer = frame;
  win32::DWORD capacity = kFirstExpandUnits;
  win32::DWORD n = 0;
  while (true) {
    win32::SetLastError(0);
    n = win32::ExpandEnvironmentStringsW(text.c_str(), buffer, capacity);
    if (n <= capacity) break;
    grown.assign(n, u'\0');
    buffer = grown.data();
    capacity = n;
  }
  if (n == 0) std::rethrow_exception(GetExceptionForLastWin32Error(u""));
  return std::u16string(buffer, n - 1);
}

void RegistryKey::SetValue(const char16_t* name, std::int32_t value, RegistryValueKind kind) {
  (void)kind;  // only DWord exists
  Set(Optional(name), value);
}
void RegistryKey::SetValue(std::u16string_view name, std::int32_t value, RegistryValueKind kind) {
  (void)kind;
  Set(name, value);
}

void RegistryKey::Set(std::optional<std::u16string_view> name, std::int32_t value) {
  if (name && name->size() > kMaxValueName)
    throw ArgumentException(u"Registry value names should not be greater than 16,383 characters.", u"name");
  EnsureWriteable();
  const CName valueName(name);
  const auto bits = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                 static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  win32::LSTATUS rc = 0;
  {
    SafeRegistryHandle::Use use(*handle_);
    rc =
        win32::RegSetValueExW(handle_->DangerousGetHandle(), valueName.get(), 0, win32::REG_DWORD, bytes, sizeof bytes);
  }
  if (rc != 0) Win32Error(rc, std::nullopt);
}

void RegistryKey::Dispose() noexcept {
  if (systemKey_ || closed_.exchange(true)) return;
  handle_->Dispose();
}

std::u16string RegistryKey::ToString() const {
  EnsureNotDisposed();
  return name_;
}

void RegistryKey::Win32Error(std::int32_t code, std::optional<std::u16string_view> name) {
  switch (code) {
    case static_cast<std::int32_t>(win32::ERROR_FILE_NOT_FOUND):
      throw IOException(u"The specified registry key does not exist.");
    case static_cast<std::int32_t>(win32::ERROR_ACCESS_DENIED):
      if (name)
        throw UnauthorizedAccessException(u"Access to the registry key '" + std::u16string(*name) + u"' is denied.");
      throw UnauthorizedAccessException();
    case static_cast<std::int32_t>(win32::ERROR_INVALID_HANDLE):
      if (!closed_.exchange(true)) handle_->SetHandleAsInvalid();
      throw IOException(GetMessage(code));
    default:
      throw IOException(GetMessage(code));
  }
}

}  // namespace velmora
