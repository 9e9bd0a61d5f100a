// Micro-benchmarks of the hot parts: string scanning and decoding, the UTF-8 check, number
// reading and double writing. Bytes per second are those of the input text.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/utf8.hpp"
#include "json/writer.hpp"
#include "notebook/mapping.hpp"
#include "sys/source.hpp"

namespace {

using ostrel::json::Reader;
using ostrel::sys::MemorySource;

// A JSON string body (after the opening quote) of about n bytes, closed by a quote.
std::string string_body(std::size_t n, int kind) {
  std::mt19937 rng(42);
  std::string s;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  while (s.size() < n) {
    switch (kind) {
      case 0:  // base64
        s += alphabet[rng() % 64];
        break;
      case 1:  // prose with escapes
        s += rng() % 12 == 0 ? (rng() % 2 ? "\\n" : "\\\"") : std::string(1, alphabet[rng() % 52]);
        break;
      default:  // raw non-ASCII and \u escapes
        s += rng() % 3 == 0 ? "\xc3\xa9" : rng() % 3 == 0 ? "\\u00e9" : "\xf0\x9f\x98\x80";
        break;
    }
  }
  s += '"';
  return s;
}

void BM_ReadString(benchmark::State& state) {
  const std::string body =
      string_body(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
  std::string out;
  for (auto _ : state) {
    MemorySource source(body);
    Reader reader(source);
    auto status = reader.string(out);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadString)
    ->ArgNames({"bytes", "kind"})
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Args({100'000, 2})
    ->Args({40, 0});

void BM_SkipString(benchmark::State& state) {
  std::string body = "\"";
  body += string_body(static_cast<std::size_t>(state.range(0)), 0);
  for (auto _ : state) {
    MemorySource source(body);
    Reader reader(source);
    auto status = reader.skip_value();
    benchmark::DoNotOptimize(status);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SkipString)->Arg(100'000);

void BM_Utf8(benchmark::State& state) {
  std::string text;
  const char* pieces[] = {"plain ascii text ", "\xc3\xa9t\xc3\xa9 ", "\xe4\xb8\xad\xe6\x96\x87",
                          "\xf0\x9f\x98\x80"};
  std::mt19937 rng(7);
  const auto mix = static_cast<unsigned>(state.range(0));  // 0: ASCII only
  while (text.size() < 100'000)
    text += pieces[mix == 0 ? 0 : rng() % 4];
  for (auto _ : state)
    benchmark::DoNotOptimize(ostrel::json::utf8::is_valid(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8)->ArgName("mixed")->Arg(0)->Arg(1);

// Numbers of one kind separated by commas, each read by the reader's number rule.
void BM_ReadNumbers(benchmark::State& state) {
  constexpr int kCount = 10'000;
  std::mt19937_64 rng(3);
  std::string text;
  for (int i = 0; i < kCount; ++i) {
    switch (state.range(0)) {
      case 0:  // small integers
        text += std::to_string(rng() % 1000);
        break;
      case 1:  // 64-bit integers
        text += std::to_string(rng());
        break;
      case 2:  // short decimals
        text += std::to_string(rng() % 100000) + "." + std::to_string(rng() % 1000);
        break;
      default: {  // 17 digits and any exponent
        std::string d = std::to_string(rng() % 90000000000000000ULL + 10000000000000000ULL);
        text += d.substr(0, 1) + "." + d.substr(1) + "e" +
                std::to_string(static_cast<int>(rng() % 600) - 300);
        break;
      }
    }
    text += ',';
  }
  for (auto _ : state) {
    MemorySource source(text);
    Reader reader(source);
    for (int i = 0; i < kCount; ++i) {
      auto n = reader.number();
      benchmark::DoNotOptimize(n);
      reader.consume();  // the comma
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_ReadNumbers)->ArgName("kind")->DenseRange(0, 3);

void BM_WriteDouble(benchmark::State& state) {
  std::mt19937_64 rng(5);
  std::vector<double> values(4096);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (auto& v : values) {
    v = state.range(0) == 0 ? unit(rng)
                            : unit(rng) * std::pow(10.0, static_cast<int>(rng() % 600) - 300);
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (double v : values)
      ostrel::json::write_double(out, v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_WriteDouble)->ArgName("wide")->Arg(0)->Arg(1);

void BM_WriteString(benchmark::State& state) {
  std::string s = string_body(100'000, static_cast<int>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    ostrel::json::write_string(out, s);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_WriteString)->ArgName("kind")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
