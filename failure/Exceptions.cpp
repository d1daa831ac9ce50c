#include "failure/Exceptions.h"

namespace velmora {

std::u16string ObjectDisposedException::Message() const {
  std::u16string m(Text());
  if (!objectName_.empty()) m += u"\r\nObject name: '" + objectName_ + u"'.";
  return m;
}

std::u16string ArgumentException::Message() const {
  std::u16string m(Text());
  if (!paramName_.empty()) m += u" (Parameter '" + paramName_ + u"')";
  return m;
}

std::u16string ArgumentOutOfRangeException::Message() const {
  std::u16string m = ArgumentException::Message();
  if (actualValue_) m += u"\r\nActual value was " + *actualValue_ + u".";
  return m;
}

}  // namespace velmora
