// What a session's models do with the session's dialogs: close them, by tag or all, and show the
// waiting prompt. The shell's dialog manager implements it; the session object owns one.
#pragma once

#include <QString>
#include <functional>

namespace orvanta {

class SessionDialogs {
 public:
  virtual ~SessionDialogs() = default;

  // Completes every open dialog with null.
  virtual void dismissAll() = 0;
  // Completes the dialog under tag (if any) with null.
  virtual void dismissByTag(const QString& tag) = 0;
  // Shows the waiting dialog (a spinner, the translated text and Cancel) and returns its tag.
  // Cancel dismisses every dialog of the session, then runs onCancel.
  virtual QString showLoading(const QString& text, std::function<void()> onCancel = {}) = 0;
};

}  // namespace orvanta
