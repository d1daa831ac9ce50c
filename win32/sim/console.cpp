// Simulated console, standard handles and the code page conversion.
#include "win32/sim/console.h"

#include <deque>
#include <map>
#include <memory>

namespace sim {
namespace {

struct Object {
  HandleKind kind;
  std::string bytes;  // what a file or pipe received
};

struct State {
  std::map<win32::HANDLE, std::shared_ptr<Object>> handles;  // open handles
  win32::HANDLE standard[3] = {};                            // input, output, error
  win32::HANDLE nextHandle = 0x100;
  win32::WORD attributes = 0x07;
  win32::DWORD outputCodePage = 852;
  win32::DWORD ansiCodePage = 1250;
  bool attached = true;
  std::deque<win32::INPUT_RECORD> input;
  std::vector<Write> writes;
  std::size_t emptyReads = 0;

  State() {
    auto screen = std::make_shared<Object>(Object{HandleKind::ScreenBuffer, {}});
    handles[0x10] = std::make_shared<Object>(Object{HandleKind::ConsoleInput, {}});
    handles[0x14] = screen;
    handles[0x18] = screen;
    standard[0] = 0x10;
    standard[1] = 0x14;
    standard[2] = 0x18;
  }
};

State& C() {
  static State s;
  return s;
}

const bool registered = [] {
  OnReset([] { C() = State(); });
  OnProblems([](std::vector<std::string>& out) {
    if (C().emptyReads != 0)
      out.push_back(std::to_string(C().emptyReads) + " ReadConsoleInputW call(s) on an empty input queue");
  });
  return true;
}();

int Slot(win32::DWORD which) {
  switch (which) {
    case win32::STD_INPUT_HANDLE:
      return 0;
    case win32::STD_OUTPUT_HANDLE:
      return 1;
    case win32::STD_ERROR_HANDLE:
      return 2;
    default:
      return -1;
  }
}

Object* Find(win32::HANDLE handle) {
  auto it = C().handles.find(handle);
  return it == C().handles.end() ? nullptr : it->second.get();
}

Object* FindKind(win32::HANDLE handle, HandleKind kind) {
  Object* o = Find(handle);
  return o != nullptr && o->kind == kind ? o : nullptr;
}

template <typename R>
R FailWith(win32::DWORD error, R result = R{}) {
  win32::SetLastError(error);
  return result;
}

// Bytes of the Czech letters (and a few others) in each code page; other
// non-ASCII units have no byte there. 437 lacks most Czech letters: its
// entries for them are the system's best fit, as seen under Wine.
const std::map<char16_t, std::uint8_t>& Table(win32::DWORD codePage) {
  static const std::map<char16_t, std::uint8_t> cp852 = {
      {u'á', 0xA0}, {u'č', 0x9F}, {u'ď', 0xD4}, {u'é', 0x82},     {u'ě', 0xD8}, {u'í', 0xA1}, {u'ň', 0xE5},
      {u'ó', 0xA2}, {u'ř', 0xFD}, {u'š', 0xE7}, {u'ť', 0x9C},     {u'ú', 0xA3}, {u'ů', 0x85}, {u'ý', 0xEC},
      {u'ž', 0xA7}, {u'Á', 0xB5}, {u'Č', 0xAC}, {u'Ď', 0xD2},     {u'É', 0x90}, {u'Ě', 0xB7}, {u'Í', 0xD6},
      {u'Ň', 0xD5}, {u'Ó', 0xE0}, {u'Ř', 0xFC}, {u'Š', 0xE6},     {u'Ť', 0x9B}, {u'Ú', 0xE9}, {u'Ů', 0xDE},
      {u'Ý', 0xED}, {u'Ž', 0xA6}, {u'ä', 0x84}, {u'\u00A0', 0xFF}};
  static const std::map<char16_t, std::uint8_t> cp1250 = {
      {u'á', 0xE1}, {u'č', 0xE8}, {u'ď', 0xEF}, {u'é', 0xE9},      {u'ě', 0xEC}, {u'í', 0xED}, {u'ň', 0xF2},
      {u'ó', 0xF3}, {u'ř', 0xF8}, {u'š', 0x9A}, {u'ť', 0x9D},      {u'ú', 0xFA}, {u'ů', 0xF9}, {u'ý', 0xFD},
      {u'ž', 0x9E}, {u'Á', 0xC1}, {u'Č', 0xC8}, {u'Ď', 0xCF},      {u'É', 0xC9}, {u'Ě', 0xCC}, {u'Í', 0xCD},
      {u'Ň', 0xD2}, {u'Ó', 0xD3}, {u'Ř', 0xD8}, {u'Š', 0x8A},      {u'Ť', 0x8D}, {u'Ú', 0xDA}, {u'Ů', 0xD9},
      {u'Ý', 0xDD}, {u'Ž', 0x8E}, {u'ä', 0xE4}, {u'\u00A0', 0xA0}, {u'€', 0x80}};
  static const std::map<char16_t, std::uint8_t> cp437 = {
      {u'á', 0xA0}, {u'é', 0x82},      {u'í', 0xA1}, {u'ó', 0xA2}, {u'ú', 0xA3}, {u'É', 0x90},
      {u'ä', 0x84}, {u'\u00A0', 0xFF}, {u'✓', 0xFB},  // best fit: the square root sign
      {u'č', 'c'},  {u'ď', 'd'},       {u'ě', 'e'},  {u'ň', 'n'},  {u'ř', 'r'},  {u'š', 's'},
      {u'ť', 't'},  {u'ů', 'u'},       {u'ý', 'y'},  {u'ž', 'z'},  {u'Á', 'A'},  {u'Č', 'C'},
      {u'Ď', 'D'},  {u'Ě', 'E'},       {u'Í', 'I'},  {u'Ň', 'N'},  {u'Ó', 'O'},  {u'Ř', 'R'},
      {u'Š', 'S'},  {u'Ť', 'T'},       {u'Ú', 'U'},  {u'Ů', 'U'},  {u'Ý', 'Y'},  {u'Ž', 'Z'}};
  static const std::map<char16_t, std::uint8_t> none;
  switch (codePage) {
    case 852:
      return cp852;
    case 1250:
      return cp1250;
    case 437:
      return cp437;
    default:
      return none;
  }
}

std::string HexBytes(const void* buffer, std::size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) {
    auto b = static_cast<const std::uint8_t*>(buffer)[i];
    if (i != 0) s += ' ';
    s += kDigits[b >> 4];
    s += kDigits[b & 0xF];
  }
  return s + "]";
}

}  // namespace

win32::HANDLE SetStdHandle(win32::DWORD which, HandleKind kind) {
  State& s = C();
  int slot = Slot(which);
  win32::HANDLE h = 0;
  switch (kind) {
    case HandleKind::Zero:
      break;
    case HandleKind::Invalid:
      h = win32::INVALID_HANDLE_VALUE;
      break;
    case HandleKind::Closed:
      h = s.nextHandle;
      s.nextHandle += 4;
      break;
    case HandleKind::ScreenBuffer:
    case HandleKind::ConsoleInput: {
      // Another handle of the console's one screen buffer or input queue.
      std::shared_ptr<Object> shared;
      for (auto& [value, object] : s.handles)
        if (object->kind == kind) shared = object;
      if (!shared) shared = std::make_shared<Object>(Object{kind, {}});
      h = s.nextHandle;
      s.nextHandle += 4;
      s.handles[h] = shared;
      break;
    }
    default:
      h = s.nextHandle;
      s.nextHandle += 4;
      s.handles[h] = std::make_shared<Object>(Object{kind, {}});
      break;
  }
  s.standard[slot] = h;
  return h;
}

win32::HANDLE StdHandle(win32::DWORD which) { return C().standard[Slot(which)]; }
void SetOutputCodePage(win32::DWORD codePage) { C().outputCodePage = codePage; }
void SetConsoleAttached(bool attached) { C().attached = attached; }
void SetAnsiCodePage(win32::DWORD codePage) { C().ansiCodePage = codePage; }
win32::WORD Attributes() { return C().attributes; }
void SetAttributes(win32::WORD attributes) { C().attributes = attributes; }
const std::vector<Write>& Writes() { return C().writes; }

std::string OutputBytes(win32::HANDLE handle) {
  std::string out;
  for (const Write& w : C().writes)
    if (w.handle == handle) out += w.bytes;
  return out;
}

void QueueInput(const win32::INPUT_RECORD& record) { C().input.push_back(record); }

win32::INPUT_RECORD KeyRecord(bool down, win32::WORD virtualKey, char16_t character, win32::DWORD controlState,
                              win32::WORD repeatCount) {
  win32::INPUT_RECORD r{};
  r.EventType = win32::KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down ? 1 : 0;
  r.Event.KeyEvent.wRepeatCount = repeatCount;
  r.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  r.Event.KeyEvent.UnicodeChar = character;
  r.Event.KeyEvent.dwControlKeyState = controlState;
  return r;
}

std::size_t QueuedInput() { return C().input.size(); }

std::size_t TakeEmptyInputReads() {
  std::size_t n = C().emptyReads;
  C().emptyReads = 0;
  return n;
}

}  // namespace sim

namespace win32 {

HANDLE GetStdHandle(DWORD which) {
  sim::CallScope scope;
  if (auto f = sim::Enter("GetStdHandle", which)) return sim::Fail<HANDLE>(*f);
  int slot = sim::Slot(which);
  if (slot < 0) return sim::FailWith<HANDLE>(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
  return sim::C().standard[slot];
}

DWORD GetFileType(HANDLE file) {
  sim::CallScope scope;
  if (auto f = sim::Enter("GetFileType", file)) return sim::Fail<DWORD>(*f);
  sim::Object* o = sim::Find(file);
  if (o == nullptr) return sim::FailWith<DWORD>(ERROR_INVALID_HANDLE, FILE_TYPE_UNKNOWN);
  switch (o->kind) {
    case sim::HandleKind::ScreenBuffer:
    case sim::HandleKind::ConsoleInput:
      return FILE_TYPE_CHAR;
    case sim::HandleKind::Pipe:
    case sim::HandleKind::PipeReaderGone:
      return FILE_TYPE_PIPE;
    default:
      return FILE_TYPE_DISK;
  }
}

BOOL GetConsoleMode(HANDLE console, DWORD* mode) {
  sim::CallScope scope;
  if (auto f = sim::Enter("GetConsoleMode", console, static_cast<const void*>(mode))) return sim::Fail<BOOL>(*f);
  sim::Object* o = sim::Find(console);
  if (o == nullptr || (o->kind != sim::HandleKind::ScreenBuffer && o->kind != sim::HandleKind::ConsoleInput))
    return sim::FailWith<BOOL>(ERROR_INVALID_HANDLE);
  // Processed output with wrap; processed, line and echo input.
  *mode = o->kind == sim::HandleKind::ScreenBuffer ? 0x3 : 0x7;
  return 1;
}

DWORD GetConsoleOutputCP() {
  sim::CallScope scope;
  if (auto f = sim::Enter("GetConsoleOutputCP")) return sim::Fail<DWORD>(*f);
  if (!sim::C().attached) return sim::FailWith<DWORD>(ERROR_INVALID_HANDLE, 0);
  return sim::C().outputCodePage;
}

std::int32_t WideCharToMultiByte(DWORD codePage, DWORD flags, const char16_t* wide, std::int32_t wideCount, char* bytes,
                                 std::int32_t byteCount, const char* defaultChar, BOOL* usedDefault) {
  std::u16string_view units;
  if (wide != nullptr)
    units = wideCount < 0 ? std::u16string_view(wide, std::char_traits<char16_t>::length(wide) + 1)
                          : std::u16string_view(wide, static_cast<std::size_t>(wideCount));
  sim::CallScope scope;
  if (auto f = sim::Enter("WideCharToMultiByte", codePage, flags, "\"" + sim::Utf8(units) + "\"", wideCount,
                          static_cast<const void*>(bytes), byteCount, static_cast<const void*>(defaultChar),
                          static_cast<const void*>(usedDefault)))
    return sim::Fail<std::int32_t>(*f);
  if (codePage == CP_ACP) codePage = sim::C().ansiCodePage;
  if (wide == nullptr || wideCount == 0 || byteCount < 0 || (bytes == nullptr && byteCount != 0))
    return sim::FailWith<std::int32_t>(ERROR_INVALID_PARAMETER);
  std::string out;
  bool defaulted = false;
  if (codePage == CP_UTF8) {
    out = sim::Utf8(units);
  } else if (codePage == 852 || codePage == 1250 || codePage == 437) {
    const auto& table = sim::Table(codePage);
    for (char16_t c : units) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (auto it = table.find(c); it != table.end()) {
        out += static_cast<char>(it->second);
      } else {
        out += defaultChar != nullptr ? *defaultChar : '?';
        defaulted = true;
      }
    }
  } else {
    return sim::FailWith<std::int32_t>(ERROR_INVALID_PARAMETER);
  }
  if (usedDefault != nullptr) *usedDefault = defaulted ? 1 : 0;
  if (byteCount == 0) return static_cast<std::int32_t>(out.size());
  if (out.size() > static_cast<std::size_t>(byteCount)) return sim::FailWith<std::int32_t>(ERROR_INSUFFICIENT_BUFFER);
  out.copy(bytes, out.size());
  return static_cast<std::int32_t>(out.size());
}

namespace {

// The common part of the two writes: the handle's object, or the failure.
BOOL Written(HANDLE handle, const void* buffer, DWORD byteCount, bool wide) {
  sim::Object* o = sim::Find(handle);
  if (o == nullptr || o->kind == sim::HandleKind::ConsoleInput) return sim::FailWith<BOOL>(ERROR_INVALID_HANDLE);
  if (wide && o->kind != sim::HandleKind::ScreenBuffer) return sim::FailWith<BOOL>(ERROR_INVALID_HANDLE);
  if (byteCount == 0) return 1;
  if (o->kind == sim::HandleKind::PipeReaderGone) return sim::FailWith<BOOL>(ERROR_PIPE_NOT_CONNECTED);
  sim::Write w{handle, std::string(static_cast<const char*>(buffer), byteCount), wide, std::nullopt};
  if (o->kind == sim::HandleKind::ScreenBuffer) w.attributes = sim::C().attributes;
  sim::C().writes.push_back(std::move(w));
  return 1;
}

}  // namespace

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytes, DWORD* written, void* overlapped) {
  if (written != nullptr) *written = 0;
  sim::CallScope scope;
  if (auto f = sim::Enter("WriteFile", file, sim::HexBytes(buffer, bytes), bytes, static_cast<const void*>(written),
                          overlapped))
    return sim::Fail<BOOL>(*f);
  BOOL ok = Written(file, buffer, bytes, false);
  if (ok && written != nullptr) *written = bytes;
  return ok;
}

BOOL WriteConsoleW(HANDLE console, const void* buffer, DWORD units, DWORD* written, void* reserved) {
  if (written != nullptr) *written = 0;
  sim::CallScope scope;
  if (auto f = sim::Enter("WriteConsoleW", console, sim::HexBytes(buffer, units * 2u), units,
                          static_cast<const void*>(written), reserved))
    return sim::Fail<BOOL>(*f);
  BOOL ok = Written(console, buffer, units * 2u, true);
  if (ok && written != nullptr) *written = units;
  return ok;
}

BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info) {
  sim::CallScope scope;
  if (auto f = sim::Enter("GetConsoleScreenBufferInfo", console, static_cast<const void*>(info)))
    return sim::Fail<BOOL>(*f);
  if (sim::FindKind(console, sim::HandleKind::ScreenBuffer) == nullptr)
    return sim::FailWith<BOOL>(ERROR_INVALID_HANDLE);
  *info = CONSOLE_SCREEN_BUFFER_INFO{{120, 9001}, {0, 0}, sim::C().attributes, {0, 0, 119, 29}, {120, 30}};
  return 1;
}

BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes) {
  sim::CallScope scope;
  if (auto f = sim::Enter("SetConsoleTextAttribute", console, attributes)) return sim::Fail<BOOL>(*f);
  if (sim::FindKind(console, sim::HandleKind::ScreenBuffer) == nullptr)
    return sim::FailWith<BOOL>(ERROR_INVALID_HANDLE);
  sim::C().attributes = attributes;
  return 1;
}

BOOL ReadConsoleInputW(HANDLE console, INPUT_RECORD* records, DWORD length, DWORD* read) {
  if (read != nullptr) *read = 0;
  sim::CallScope scope;
  if (auto f = sim::Enter("ReadConsoleInputW", console, static_cast<const void*>(records), length,
                          static_cast<const void*>(read)))
    return sim::Fail<BOOL>(*f);
  if (sim::FindKind(console, sim::HandleKind::ConsoleInput) == nullptr)
    return sim::FailWith<BOOL>(ERROR_INVALID_HANDLE);
  auto& queue = sim::C().input;
  if (queue.empty()) {
    // The real call would wait for ever.
    sim::C().emptyReads++;
    return sim::FailWith<BOOL>(ERROR_OPERATION_ABORTED);
  }
  DWORD n = 0;
  while (n < length && !queue.empty()) {
    records[n++] = queue.front();
    queue.pop_front();
  }
  *read = n;
  return 1;
}

}  // namespace win32
