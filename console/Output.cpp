// Text output: UTF-16 in, the bytes of the console's output code page out, one
// flushed write per full buffer and one at the end of every call.
#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "console/Console.h"
#include "console/ConsoleTesting.h"
#include "failure/Exceptions.h"
#include "failure/SystemErrors.h"
#include "win32/win32.h"

namespace velmora {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Conversion state of an encoding. A failed conversion raises and leaves the
// state as it was, so the same units can be tried again.
class Encoder {
 public:
  virtual ~Encoder() = default;
  // Converts the units into `bytes`, which has room for the encoding's largest
  // byte count of `count` units; returns the number of bytes made. Unless
  // `flush` is set, a high surrogate at the end waits for the next call.
  virtual std::size_t GetBytes(const char16_t* units, std::size_t count, char* bytes, std::size_t size, bool flush) = 0;
};

class Encoding {
 public:
  virtual ~Encoding() = default;
  virtual win32::DWORD CodePage() const = 0;
  virtual std::string_view Preamble() const = 0;
  virtual std::unique_ptr<Encoder> NewEncoder() const = 0;
  virtual std::size_t MaxByteCount(std::size_t units) const = 0;
};

class Utf8Encoder final : public Encoder {
 public:
  std::size_t GetBytes(const char16_t* units, std::size_t count, char* bytes, std::size_t, bool flush) override {
    std::size_t n = 0;
    auto put = [&](std::uint32_t c) {
      if (c < 0x80) {
        bytes[n++] = static_cast<char>(c);
      } else if (c < 0x800) {
        bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
        bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
      } else {
        bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
      }
    };
    char16_t high = held_;
    for (std::size_t i = 0; i < count; ++i) {
      char16_t unit = units[i];
      if (high != 0) {
        if (IsLowSurrogate(unit)) {
          put(0x10000 + ((high - 0xD800u) << 10) + (unit - 0xDC00u));
          high = 0;
          continue;
        }
        put(0xFFFD);
        high = 0;
      }
      if (IsHighSurrogate(unit)) {
        high = unit;
      } else {
        put(IsLowSurrogate(unit) ? 0xFFFD : unit);
      }
    }
    if (high != 0 && flush) {
      put(0xFFFD);
      high = 0;
    }
    held_ = high;
    return n;
  }

 private:
  char16_t held_ = 0;
};

class Utf8Encoding final : public Encoding {
 public:
  win32::DWORD CodePage() const override { return win32::CP_UTF8; }
  std::string_view Preamble() const override { return "\xEF\xBB\xBF"; }
  std::unique_ptr<Encoder> NewEncoder() const override { return std::make_unique<Utf8Encoder>(); }
  std::size_t MaxByteCount(std::size_t units) const override { return 3 * (units + 1); }
};

// Conversion by the system, for any code page number (0: the ANSI code page).
class OSEncoder final : public Encoder {
 public:
  explicit OSEncoder(win32::DWORD codePage) : codePage_(codePage) {}

  std::size_t GetBytes(const char16_t* units, std::size_t count, char* bytes, std::size_t size, bool flush) override {
    char16_t setAside = 0;
    if (count > 0 && !flush && IsHighSurrogate(units[count - 1])) setAside = units[--count];
    std::size_t total = 0;
    if (held_ != 0) {
      if (count == 0 && setAside == 0 && !flush) return 0;
      char16_t piece[2] = {held_, 0};
      std::size_t pieceLength = 1;
      if (count > 0 && IsLowSurrogate(units[0])) {
        piece[pieceLength++] = units[0];
        ++units;
        --count;
      }
      total = Convert(piece, pieceLength, bytes, size);
    }
    if (count > 0) total += Convert(units, count, bytes + total, size - total);
    held_ = setAside;
    return total;
  }

 private:
  std::size_t Convert(const char16_t* units, std::size_t count, char* bytes, std::size_t size) const {
    std::int32_t n = win32::WideCharToMultiByte(codePage_, 0, units, static_cast<std::int32_t>(count), bytes,
                                                static_cast<std::int32_t>(size), nullptr, nullptr);
    if (n <= 0) throw ArgumentException(u"String contains invalid Unicode code points.");
    return static_cast<std::size_t>(n);
  }

  win32::DWORD codePage_;
  char16_t held_ = 0;
};

class OSEncoding final : public Encoding {
 public:
  explicit OSEncoding(win32::DWORD codePage) : codePage_(codePage) {}
  win32::DWORD CodePage() const override { return codePage_; }
  std::string_view Preamble() const override { return {}; }
  std::unique_ptr<Encoder> NewEncoder() const override { return std::make_unique<OSEncoder>(codePage_); }
  std::size_t MaxByteCount(std::size_t units) const override { return 14 * units; }

 private:
  win32::DWORD codePage_;
};

// Another encoding without its preamble: console output never starts with one.
class ConsoleEncoding final : public Encoding {
 public:
  explicit ConsoleEncoding(std::shared_ptr<const Encoding> inner) : inner_(std::move(inner)) {}
  win32::DWORD CodePage() const override { return inner_->CodePage(); }
  std::string_view Preamble() const override { return {}; }
  std::unique_ptr<Encoder> NewEncoder() const override { return inner_->NewEncoder(); }
  std::size_t MaxByteCount(std::size_t units) const override { return inner_->MaxByteCount(units); }

 private:
  std::shared_ptr<const Encoding> inner_;
};

std::shared_ptr<const Encoding> GetSupportedConsoleEncoding(win32::DWORD codePage) {
  if (codePage == win32::CP_UTF8) return std::make_shared<Utf8Encoding>();
  return std::make_shared<OSEncoding>(codePage);
}

std::shared_ptr<const Encoding> RemovePreamble(std::shared_ptr<const Encoding> encoding) {
  if (encoding->Preamble().empty()) return encoding;
  return std::make_shared<ConsoleEncoding>(std::move(encoding));
}

class Stream {
 public:
  virtual ~Stream() = default;
  virtual void Write(const char* bytes, std::size_t count) = 0;
  virtual void Flush() = 0;
};

// Standard output that cannot be written: its writer discards everything.
class NullStream final : public Stream {
 public:
  void Write(const char*, std::size_t) override {}
  void Flush() override {}
};

// Never closes its handle: standard output belongs to the process.
class WindowsConsoleStream final : public Stream {
 public:
  WindowsConsoleStream(win32::HANDLE handle, bool useByteWrite) : handle_(handle), useByteWrite_(useByteWrite) {}

  void Write(const char* bytes, std::size_t count) override {
    if (count == 0) return;
    win32::DWORD written = 0;
    win32::SetLastError(0);
    // One system call per write; a short write is not repeated.
    win32::BOOL ok =
        useByteWrite_ ? win32::WriteFile(handle_, bytes, static_cast<win32::DWORD>(count), &written, nullptr)
                      : win32::WriteConsoleW(handle_, bytes, static_cast<win32::DWORD>(count / 2), &written, nullptr);
    if (ok != 0) return;
    win32::DWORD error = win32::GetLastError();
    // A reader that went away is no reason to stop the program.
    if (error == win32::ERROR_NO_DATA || error == win32::ERROR_BROKEN_PIPE || error == win32::ERROR_PIPE_NOT_CONNECTED)
      return;
    std::rethrow_exception(GetExceptionForWin32Error(static_cast<std::int32_t>(error)));
  }

  void Flush() override {}

 private:
  win32::HANDLE handle_;
  bool useByteWrite_;
};

class TextWriter {
 public:
  virtual ~TextWriter() = default;
  virtual void Write(char16_t unit) = 0;
  virtual void WriteLine(std::u16string_view text) = 0;
  virtual void WriteLine() = 0;
};

class NullTextWriter final : public TextWriter {
 public:
  void Write(char16_t) override {}
  void WriteLine(std::u16string_view) override {}
  void WriteLine() override {}
};

class StreamWriter final : public TextWriter {
 public:
  StreamWriter(std::unique_ptr<Stream> stream, std::shared_ptr<const Encoding> encoding)
      : stream_(std::move(stream)), encoding_(std::move(encoding)), encoder_(encoding_->NewEncoder()) {}

  void SetAutoFlush() {
    autoFlush_ = true;
    Flush(true, false);
  }

  void Write(char16_t unit) override {
    Put(unit);
    EndOfCall();
  }
  void WriteLine(std::u16string_view text) override {
    for (char16_t unit : text) Put(unit);
    WriteLine();
  }
  void WriteLine() override {
    Put(u'\r');
    Put(u'\n');
    EndOfCall();
  }

 private:
  static constexpr std::size_t kCapacity = 256;
  static constexpr std::size_t kScratchBytes = 1024;

  void Put(char16_t unit) {
    if (pending_ == kCapacity) Flush(false, false);
    buffer_[pending_++] = unit;
  }

  void EndOfCall() {
    if (autoFlush_) Flush(true, false);
  }

  void Flush(bool flushStream, bool flushEncoder) {
    if (pending_ == 0 && !flushStream && !flushEncoder) return;
    if (!preambleWritten_) {
      preambleWritten_ = true;
      std::string_view preamble = encoding_->Preamble();
      if (!preamble.empty()) stream_->Write(preamble.data(), preamble.size());
    }
    // Small conversions need no heap memory.
    char scratch[kScratchBytes];
    char* bytes = scratch;
    std::size_t size = kScratchBytes;
    if (encoding_->MaxByteCount(pending_) > kScratchBytes) {
      if (!byteBuffer_) {
        byteBufferSize_ = encoding_->MaxByteCount(kCapacity);
        byteBuffer_ = std::make_unique<char[]>(byteBufferSize_);
      }
      bytes = byteBuffer_.get();
      size = byteBufferSize_;
    }
    // On a failed conversion the units stay pending for the next call.
    std::size_t count = encoder_->GetBytes(buffer_, pending_, bytes, size, flushEncoder);
    pending_ = 0;
    if (count > 0) stream_->Write(bytes, count);
    if (flushStream) stream_->Flush();
  }

  std::unique_ptr<Stream> stream_;
  std::shared_ptr<const Encoding> encoding_;
  std::unique_ptr<Encoder> encoder_;
  char16_t buffer_[kCapacity];
  std::size_t pending_ = 0;
  bool autoFlush_ = false;
  bool preambleWritten_ = false;
  std::unique_ptr<char[]> byteBuffer_;
  std::size_t byteBufferSize_ = 0;
};

// Each call runs whole under the wrapper's lock, so calls never interleave.
class SyncTextWriter final : public TextWriter {
 public:
  explicit SyncTextWriter(std::unique_ptr<TextWriter> inner) : inner_(std::move(inner)) {}
  void Write(char16_t unit) override {
    std::lock_guard<std::mutex> lock(mutex_);
    inner_->Write(unit);
  }
  void WriteLine(std::u16string_view text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    inner_->WriteLine(text);
  }
  void WriteLine() override {
    std::lock_guard<std::mutex> lock(mutex_);
    inner_->WriteLine();
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<TextWriter> inner_;
};

// Made once and published when complete; readers that find a value use it
// without the lock. Never destroyed: output may be needed until the very end.
struct OutputState {
  std::recursive_mutex consoleLock;
  std::atomic<TextWriter*> out{nullptr};
  std::atomic<const Encoding*> encoding{nullptr};  // published once encodingOwner is set
  std::shared_ptr<const Encoding> encodingOwner;
  std::atomic<int> redirected{-1};  // -1 not yet known
};

OutputState& State() {
  static OutputState* state = new OutputState;
  return *state;
}

std::shared_ptr<const Encoding> OutputEncoding() {
  OutputState& s = State();
  if (s.encoding.load(std::memory_order_acquire) != nullptr) return s.encodingOwner;
  // Re-entered from the making of Out, which holds the lock already.
  std::lock_guard<std::recursive_mutex> lock(s.consoleLock);
  if (s.encoding.load(std::memory_order_acquire) == nullptr) {
    s.encodingOwner = GetSupportedConsoleEncoding(win32::GetConsoleOutputCP());
    s.encoding.store(s.encodingOwner.get(), std::memory_order_release);
  }
  return s.encodingOwner;
}

bool IsOutputRedirected() {
  OutputState& s = State();
  int known = s.redirected.load(std::memory_order_acquire);
  if (known >= 0) return known != 0;
  win32::HANDLE handle = win32::GetStdHandle(win32::STD_OUTPUT_HANDLE);
  bool redirected = true;
  // Character devices and pipes have bit 1; only a console answers for its mode.
  if ((win32::GetFileType(handle) & 2) != 0) {
    win32::DWORD mode = 0;
    redirected = win32::GetConsoleMode(handle, &mode) == 0;
  }
  s.redirected.store(redirected ? 1 : 0, std::memory_order_release);
  return redirected;
}

bool ConsoleHandleIsWritable(win32::HANDLE handle) {
  const char probe = 0x41;
  win32::DWORD written = 0;
  return win32::WriteFile(handle, &probe, 0, &written, nullptr) != 0;
}

std::unique_ptr<Stream> OpenStandardOutput() {
  bool useByteWrite = OutputEncoding()->CodePage() != 1200 || IsOutputRedirected();
  win32::HANDLE handle = win32::GetStdHandle(win32::STD_OUTPUT_HANDLE);
  if (handle == 0 || handle == win32::INVALID_HANDLE_VALUE || !ConsoleHandleIsWritable(handle))
    return std::make_unique<NullStream>();
  return std::make_unique<WindowsConsoleStream>(handle, useByteWrite);
}

std::unique_ptr<TextWriter> CreateOutputWriter(std::unique_ptr<Stream> stream) {
  if (dynamic_cast<NullStream*>(stream.get()) != nullptr) return std::make_unique<NullTextWriter>();
  auto writer = std::make_unique<StreamWriter>(std::move(stream), RemovePreamble(OutputEncoding()));
  writer->SetAutoFlush();
  return std::make_unique<SyncTextWriter>(std::move(writer));
}

TextWriter& Out() {
  OutputState& s = State();
  if (TextWriter* out = s.out.load(std::memory_order_acquire)) return *out;
  std::lock_guard<std::recursive_mutex> lock(s.consoleLock);
  if (TextWriter* out = s.out.load(std::memory_order_acquire)) return *out;
  TextWriter* out = CreateOutputWriter(OpenStandardOutput()).release();
  s.out.store(out, std::memory_order_release);
  return *out;
}

}  // namespace

namespace Console {

void WriteLine(std::u16string_view text) { Out().WriteLine(text); }
void WriteLine() { Out().WriteLine(); }
void Write(char16_t character) { Out().Write(character); }

}  // namespace Console

namespace detail {

void ResetOutputState() {
  OutputState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.consoleLock);
  delete s.out.exchange(nullptr);
  s.encoding.store(nullptr);
  s.encodingOwner.reset();
  s.redirected.store(-1);
}

}  // namespace detail

void ResetConsoleStateForTests() {
  detail::ResetOutputState();
  detail::ResetColorState();
  detail::ResetKeyState();
}

}  // namespace velmora
