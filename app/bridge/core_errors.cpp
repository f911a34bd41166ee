/*
 * Formats call errors as text and captures the stack that synchronous aborts carry as their
 * details.
 */
#include "bridge/core_errors.h"

#include "codec.h"

#if defined(__GLIBC__)
#include <execinfo.h>

#include <cstdlib>
#endif

namespace orvanta {

CoreCallError::CoreCallError(QString code, QString message, std::optional<QVariant> details)
    : code_(std::move(code)), message_(std::move(message)), details_(std::move(details)) {
  what_ = toString().toUtf8();
}

QString CoreCallError::toString() const {
  // The multi-argument arg() substitutes in one pass, so a %3 inside the message stays literal.
  return QStringLiteral("CoreCallError(%1, %2, %3)")
      .arg(code_, message_, details_ ? codecText(*details_) : QStringLiteral("null"));
}

QString currentStackTrace() {
#if defined(__GLIBC__)
  void* frames[48];
  const int n = backtrace(frames, 48);
  char** symbols = backtrace_symbols(frames, n);
  if (symbols == nullptr) return {};
  QString out;
  // Frame 0 is this function itself, so #0 in the output is its caller.
  for (int i = 1; i < n; ++i) {
    out += QStringLiteral("#%1 %2\n").arg(i - 1).arg(QString::fromLocal8Bit(symbols[i]));
  }
  // backtrace_symbols returns one block, strings included, so one free is enough.
  std::free(symbols);
  return out;
#else
  return {};
#endif
}

}  // namespace orvanta
