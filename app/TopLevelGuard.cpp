#include "app/TopLevelGuard.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include "failure/Exceptions.h"
#include "win32/win32.h"

namespace velmora {
namespace {

// The thread writing the report; 0 while none has begun.
std::atomic<std::uint32_t> reportMarker{0};

// One piece of the report, straight to the handle: independent of the console
// layer, which may be what failed. Results are deliberately not looked at.
void WriteToStandardError(std::u16string_view text) noexcept {
  win32::HANDLE handle = win32::GetStdHandle(win32::STD_ERROR_HANDLE);
  win32::DWORD codePage = win32::GetConsoleOutputCP();
  const std::size_t capacity = text.size() * 4;
  char onStack[1024];
  std::unique_ptr<char[]> onHeap;
  char* bytes = onStack;
  if (capacity >= sizeof onStack) {
    onHeap.reset(new (std::nothrow) char[capacity]);
    bytes = onHeap.get();
  }
  std::int32_t count = 0;
  if (bytes != nullptr) {
    count = win32::WideCharToMultiByte(codePage, 0, text.data(), static_cast<std::int32_t>(text.size()), bytes,
                                       static_cast<std::int32_t>(capacity), nullptr, nullptr);
  }
  if (count < 0) count = 0;
  win32::DWORD written = 0;
  win32::WriteFile(handle, bytes != nullptr ? bytes : onStack, static_cast<win32::DWORD>(count), &written, nullptr);
}

}  // namespace

std::u16string FailureText(const std::exception_ptr& failure) {
  std::u16string text;
  std::u16string message;
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& e) {
    text = e.FullName();
    message = e.Message();
  } catch (const std::bad_alloc&) {
    OutOfMemoryException e;
    text = e.FullName();
    message = e.Message();
  } catch (...) {
    text = u"System.Exception";
  }
  if (!message.empty()) text += u": " + message;
  return text;
}

void FailFast(const std::exception_ptr& failure) {
  const std::uint32_t self = win32::GetCurrentThreadId();
  std::uint32_t expected = 0;
  if (!reportMarker.compare_exchange_strong(expected, self)) {
    // A failure while this thread reports ends the process without a second
    // report; another thread's report ends it for us.
    if (expected != self) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    win32::ExitProcess(kAbnormalEndStatus);
  }
  WriteToStandardError(u"Unhandled exception. ");
  try {
    WriteToStandardError(FailureText(failure));
  } catch (...) {
    FailFast(std::current_exception());
  }
  WriteToStandardError(u"\r\n");
  win32::ExitProcess(kAbnormalEndStatus);
}

void ResetReportMarkerForTests() { reportMarker.store(0); }

}  // namespace velmora
