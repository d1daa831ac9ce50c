// The failure kinds. C++ inheritance mirrors the kinds, so a handler for a wider
// kind also takes every narrower one. Each kind knows its default text and the
// full name that the abnormal-end report shows.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class Exception : public std::exception {
 public:
  explicit Exception(std::u16string text) : owned_(std::move(text)) {}
  // What the user sees: the text plus whatever the kind adds to it.
  virtual std::u16string Message() const { return std::u16string(Text()); }
  virtual std::u16string_view FullName() const { return u"System.Exception"; }
  std::u16string_view Text() const { return static_ != nullptr ? std::u16string_view(static_) : owned_; }
  const char* what() const noexcept override { return "velmora failure"; }

 protected:
  // Default texts are literals: making such a failure needs no memory.
  struct Literal {
    const char16_t* text;
  };
  explicit Exception(Literal text) : static_(text.text) {}

 private:
  const char16_t* static_ = nullptr;
  std::u16string owned_;
};

#define VELMORA_KIND_BODY(Kind, Base, Full)                      \
  explicit Kind(std::u16string text) : Base(std::move(text)) {}  \
  std::u16string_view FullName() const override { return Full; } \
                                                                 \
 protected:                                                      \
  explicit Kind(Literal text) : Base(text) {}                    \
                                                                 \
 public:

class SystemException : public Exception {
 public:
  VELMORA_KIND_BODY(SystemException, Exception, u"System.SystemException")
};

class UnauthorizedAccessException : public SystemException {
 public:
  VELMORA_KIND_BODY(UnauthorizedAccessException, SystemException, u"System.UnauthorizedAccessException")
  UnauthorizedAccessException() : SystemException(Literal{u"Attempted to perform an unauthorized operation."}) {}
};

class SecurityException : public SystemException {
 public:
  VELMORA_KIND_BODY(SecurityException, SystemException, u"System.Security.SecurityException")
  SecurityException() : SystemException(Literal{u"Security error."}) {}
};

class IOException : public SystemException {
 public:
  VELMORA_KIND_BODY(IOException, SystemException, u"System.IO.IOException")
};

class FileNotFoundException : public IOException {
 public:
  FileNotFoundException(std::u16string text, std::u16string fileName)
      : IOException(std::move(text)), fileName_(std::move(fileName)) {}
  std::u16string_view FullName() const override { return u"System.IO.FileNotFoundException"; }
  const std::u16string& FileName() const { return fileName_; }

 private:
  std::u16string fileName_;
};

class DirectoryNotFoundException : public IOException {
 public:
  VELMORA_KIND_BODY(DirectoryNotFoundException, IOException, u"System.IO.DirectoryNotFoundException")
  DirectoryNotFoundException() : IOException(Literal{u"Attempted to access a path that is not on the disk."}) {}
};

class PathTooLongException : public IOException {
 public:
  VELMORA_KIND_BODY(PathTooLongException, IOException, u"System.IO.PathTooLongException")
  PathTooLongException()
      : IOException(Literal{u"The specified file name or path is too long, or a component of the specified path is "
                            u"too long."}) {}
};

class OperationCanceledException : public SystemException {
 public:
  VELMORA_KIND_BODY(OperationCanceledException, SystemException, u"System.OperationCanceledException")
};

class InvalidCastException : public SystemException {
 public:
  VELMORA_KIND_BODY(InvalidCastException, SystemException, u"System.InvalidCastException")
  InvalidCastException() : SystemException(Literal{u"Specified cast is not valid."}) {}
};

class InvalidOperationException : public SystemException {
 public:
  VELMORA_KIND_BODY(InvalidOperationException, SystemException, u"System.InvalidOperationException")
  InvalidOperationException()
      : SystemException(Literal{u"Operation is not valid due to the current state of the object."}) {}
};

class ObjectDisposedException : public InvalidOperationException {
 public:
  // objectName may be empty.
  explicit ObjectDisposedException(std::u16string objectName)
      : InvalidOperationException(Literal{u"Cannot access a disposed object."}), objectName_(std::move(objectName)) {}
  ObjectDisposedException(std::u16string objectName, std::u16string text)
      : InvalidOperationException(std::move(text)), objectName_(std::move(objectName)) {}
  std::u16string_view FullName() const override { return u"System.ObjectDisposedException"; }
  std::u16string Message() const override;
  const std::u16string& ObjectName() const { return objectName_; }

 private:
  std::u16string objectName_;
};

class ArgumentException : public SystemException {
 public:
  ArgumentException() : SystemException(Literal{u"Value does not fall within the expected range."}) {}
  explicit ArgumentException(std::u16string text, std::u16string paramName = {})
      : SystemException(std::move(text)), paramName_(std::move(paramName)) {}
  std::u16string_view FullName() const override { return u"System.ArgumentException"; }
  std::u16string Message() const override;
  const std::u16string& ParamName() const { return paramName_; }

 protected:
  ArgumentException(Literal text, std::u16string paramName) : SystemException(text), paramName_(std::move(paramName)) {}

 private:
  std::u16string paramName_;
};

class ArgumentNullException : public ArgumentException {
 public:
  explicit ArgumentNullException(std::u16string paramName = {})
      : ArgumentException(Literal{u"Value cannot be null."}, std::move(paramName)) {}
  ArgumentNullException(std::u16string paramName, std::u16string text)
      : ArgumentException(std::move(text), std::move(paramName)) {}
  std::u16string_view FullName() const override { return u"System.ArgumentNullException"; }
};

class ArgumentOutOfRangeException : public ArgumentException {
 public:
  explicit ArgumentOutOfRangeException(std::u16string paramName = {})
      : ArgumentException(Literal{u"Specified argument was out of the range of valid values."}, std::move(paramName)) {}
  ArgumentOutOfRangeException(std::u16string paramName, std::u16string text,
                              std::optional<std::u16string> actualValue = std::nullopt)
      : ArgumentException(std::move(text), std::move(paramName)), actualValue_(std::move(actualValue)) {}
  std::u16string_view FullName() const override { return u"System.ArgumentOutOfRangeException"; }
  std::u16string Message() const override;

 private:
  std::optional<std::u16string> actualValue_;
};

class FormatException : public SystemException {
 public:
  VELMORA_KIND_BODY(FormatException, SystemException, u"System.FormatException")
  FormatException() : SystemException(Literal{u"One of the identified items was in an invalid format."}) {}
};

class ArithmeticException : public SystemException {
 public:
  VELMORA_KIND_BODY(ArithmeticException, SystemException, u"System.ArithmeticException")
};

class OverflowException : public ArithmeticException {
 public:
  VELMORA_KIND_BODY(OverflowException, ArithmeticException, u"System.OverflowException")
  OverflowException() : ArithmeticException(Literal{u"Arithmetic operation resulted in an overflow."}) {}
};

class OutOfMemoryException : public SystemException {
 public:
  VELMORA_KIND_BODY(OutOfMemoryException, SystemException, u"System.OutOfMemoryException")
  OutOfMemoryException() : SystemException(Literal{u"Insufficient memory to continue the execution of the program."}) {}
};

#undef VELMORA_KIND_BODY

}  // namespace velmora
