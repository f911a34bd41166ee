// A mutable holder of one value, for values that a page or dialog shares and changes in place.
#pragma once

#include <utility>

namespace orvanta {

template <class T>
class SimpleWrapper {
 public:
  explicit SimpleWrapper(T value) : value(std::move(value)) {}
  T value;
};

}  // namespace orvanta
