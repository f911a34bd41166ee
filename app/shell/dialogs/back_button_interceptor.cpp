#include "shell/dialogs/back_button_interceptor.h"

#include <algorithm>

namespace orvanta {

void BackButtonInterceptor::add(const QString& name, std::function<void()> interceptor) {
  interceptors_.emplace_back(name, std::move(interceptor));
}

void BackButtonInterceptor::removeByName(const QString& name) {
  std::erase_if(interceptors_, [&](const auto& entry) { return entry.first == name; });
}

bool BackButtonInterceptor::handleBack() {
  if (interceptors_.empty()) return false;
  // An interceptor may close its dialog and so change the list: run a copy.
  const auto current = interceptors_;
  for (auto it = current.rbegin(); it != current.rend(); ++it) {
    if (it->second) it->second();
  }
  return true;
}

}  // namespace orvanta
