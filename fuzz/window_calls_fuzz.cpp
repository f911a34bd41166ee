// Calls between windows as another window sends them: any method name with any argument value
// (JSON texts, maps, lists, numbers, values as the host carries them) through a window's call
// table with a handler for every call, and every call's answer decoder on any value.
#include <QJsonDocument>

#include "context/screen_list.h"
#include "context/window_calls.h"
#include "fuzz_support.h"

using namespace orvanta;

namespace {

template <class Call>
void addHandler(WindowCallTable& table) {
  if constexpr (std::is_void_v<typename Call::Answer>) {
    table.on<Call>([](typename Call::Request, int) {});
  } else {
    table.on<Call>([](typename Call::Request, int) { return typename Call::Answer{}; });
  }
}

const WindowCallTable& table() {
  static const WindowCallTable made = [] {
    WindowCallTable t;
#define ORVANTA_ADD(Call) addHandler<calls::Call>(t);
    ORVANTA_WINDOW_CALLS(ORVANTA_ADD)
#undef ORVANTA_ADD
    return t;
  }();
  return made;
}

// Void answers are never decoded: the caller reads none.
template <class Call>
void decodeAnswer(const QVariant& value) {
  if constexpr (!std::is_void_v<typename Call::Answer>) {
    try {
      (void)Call::encodeAnswer(Call::decodeAnswer(value));
    } catch (const calls::CallAnswerError&) {
    }
  }
}

QVariant argumentOf(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return fuzz::text(data, 4096);
    case 1:
      return QJsonDocument::fromJson(fuzz::text(data, 4096).toUtf8()).toVariant();
    case 2:
      return data.ConsumeIntegral<qint64>();
    default: {
      fuzz::PostedTree tree(data, /*external=*/false);
      return tree.copy();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzz::ensureApplication();
  FuzzedDataProvider data(bytes, size);
  const auto known = calls::allCalls();
  QString method;
  if (!known.empty() && data.ConsumeBool()) {
    method =
        QString::fromLatin1(known[data.ConsumeIntegralInRange<size_t>(0, known.size() - 1)].name);
  } else {
    method = fuzz::text(data, 32);
  }
  const QVariant argument = argumentOf(data);
  const int from = data.ConsumeIntegral<int>();
  fuzz::runToEnd([](QString m, QVariant a, int f) -> QCoro::Task<void> {
    (void)co_await table().dispatch(MethodCall{m, a}, f);
  }(method, argument, from));
#define ORVANTA_DECODE(Call) decodeAnswer<calls::Call>(argument);
  ORVANTA_WINDOW_CALLS(ORVANTA_DECODE)
#undef ORVANTA_DECODE
  return 0;
}
