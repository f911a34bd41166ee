// The failure of a wait that can no longer end as planned: the clock it waited on, or whoever
// was to answer it, went first (its window closed). The waiting task ends there as on any other
// failure; a task tied to an owner that is going ends quietly, and a spawned task that ends
// with it is not reported.
#pragma once

#include <QString>
#include <stdexcept>

namespace orvanta {

class WaitEnded : public std::runtime_error {
 public:
  explicit WaitEnded(const QString& why) : std::runtime_error(why.toStdString()) {}
};

}  // namespace orvanta
