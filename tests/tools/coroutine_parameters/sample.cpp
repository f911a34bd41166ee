// The coroutine check, compiled with clang's -verify: the line after each mark must draw exactly
// that error, and no other line any diagnostic.
#include <string>
#include <utility>

#include "app/flagged.h"
#include "outside/ignored.h"
#include "task.h"

Task byValue(std::string text) {
  (void)text;
  co_return;
}

// expected-error@+1 {{coroutine parameters should not be references}}
Task byConstReference(const std::string& text) {
  (void)text;
  co_return;
}

// expected-error@+1 {{coroutine parameters should not be references}}
Task byForwardingReference(std::string&& text) {
  (void)text;
  co_return;
}

// Not a coroutine: a reference is fine.
int notACoroutine(const std::string& text) {
  return int(text.size());
}

struct Owner {
  // expected-error@+1 {{coroutine parameters should not be references}}
  Task member(int& count) {
    ++count;
    co_return;
  }
};

template <typename T>
// expected-error@+1 {{coroutine parameters should not be references}}
Task pattern(T& value) {
  (void)value;
  co_return;
}

// Only a use with a reference makes the template's parameter one.
template <typename T>
// expected-error@+1 {{coroutine parameters should not be references}}
Task deduced(T value) {
  (void)value;
  co_return;
}

void uses() {
  std::string text;
  pattern(text);
  deduced<std::string>(text);
  deduced<std::string&>(text);
  // expected-error@+1 {{coroutine parameters should not be references}}
  const auto byReference = [](const int& n) -> Task {
    (void)n;
    co_return;
  };
  const auto byCopy = [](int n) -> Task {
    (void)n;
    co_return;
  };
  byReference(1);
  byCopy(1);
  moduleHeader(text);
  otherLibrary(text);
  Owner owner;
  int count = 0;
  owner.member(count);
}
