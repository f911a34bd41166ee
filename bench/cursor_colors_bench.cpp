// The colour array of a cursor shape from the peer: a JSON array of integers as text, that
// reaches a megabyte for a large cursor. Parsed by the cursor model's integer scanner; the bar is
// under 5 ms for 1 MB. nlohmann's parser on the same text is timed beside it for scale.
//
// Run a Release build: scripts/build --release, then build-release/bench/bench_cursor_colors.
#include <benchmark/benchmark.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "remote/model/cursor_model.h"

namespace {

// The text of width × height RGBA pixels of random bytes: 272 × 272 makes about 1 MB.
const std::string& colorsText(int side) {
  static std::string text;
  static int made = 0;
  if (made == side) return text;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  text.assign(1, '[');
  char number[4];
  for (int i = 0; i < side * side * 4; ++i) {
    if (i > 0) text.push_back(',');
    const auto end = std::to_chars(number, number + sizeof number, byte(random)).ptr;
    text.append(number, static_cast<size_t>(end - number));
  }
  text.push_back(']');
  made = side;
  return text;
}

void BM_CursorColors(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const std::string& text = colorsText(side);
  const size_t expected = size_t(side) * size_t(side) * 4;
  for (auto _ : state) {
    auto bytes = orvanta::parseCursorColors(text, expected);
    if (!bytes) state.SkipWithError("the colours did not parse");
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["text_MB"] = double(text.size()) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CursorColors)->Arg(32)->Arg(272)->Unit(benchmark::kMillisecond);

void BM_CursorColorsJsonLibrary(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const std::string& text = colorsText(side);
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.counters["text_MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_CursorColorsJsonLibrary)->Arg(272)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
