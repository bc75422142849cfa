// strings_bench.cpp - the framework's string and vector against the standard library's.
//
// Each case runs once on oru::types ("ours") and once on std::u16string / std::vector ("base");
// both take their memory from the process heap.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "oru/types/basic_string.h"
#include "oru/types/vector.h"

namespace {

using oru::types::vector_t;
using oru::types::wstring_t;

constexpr char16_t kPiece[] = u"0123456789";
constexpr int kLongPieces = 100;
constexpr int kElements = 1000;

template <class S>
void ShortAppend(benchmark::State& state) {
  for (auto _ : state) {
    S s;
    s.append(u"ab");
    s.append(u"cd");
    s.append(u"efg");
    benchmark::DoNotOptimize(s.data());
  }
}

template <class S>
void LongAppend(benchmark::State& state) {
  for (auto _ : state) {
    S s;
    for (int i = 0; i < kLongPieces; ++i) s.append(kPiece);
    benchmark::DoNotOptimize(s.data());
  }
}

template <class S>
void ShortCopy(benchmark::State& state) {
  const S source(u"short");
  for (auto _ : state) {
    S copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}

template <class S>
void LongCopy(benchmark::State& state) {
  S source;
  for (int i = 0; i < kLongPieces; ++i) source.append(kPiece);
  for (auto _ : state) {
    S copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}

template <class V>
void VectorPushBack(benchmark::State& state) {
  for (auto _ : state) {
    V v;
    for (uint32_t i = 0; i < kElements; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
  }
}

template <class V>
void VectorShortPushBack(benchmark::State& state) {
  for (auto _ : state) {
    V v;
    for (uint32_t i = 0; i < 4; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
  }
}

template <class V>
void VectorCopy(benchmark::State& state) {
  V source;
  for (uint32_t i = 0; i < kElements; ++i) source.push_back(i);
  for (auto _ : state) {
    V copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}

template <class V, class S>
void VectorOfStringsPushBack(benchmark::State& state) {
  const S name(u"a service name of some length");
  for (auto _ : state) {
    V v;
    for (int i = 0; i < 100; ++i) v.push_back(name);
    benchmark::DoNotOptimize(v.data());
  }
}

template <class V>
void VectorInsertFront(benchmark::State& state) {
  for (auto _ : state) {
    V v;
    for (uint8_t i = 0; i < 200; ++i) v.insert(v.begin(), i);
    benchmark::DoNotOptimize(v.data());
  }
}

BENCHMARK(ShortAppend<wstring_t>)->Name("string_short_append/ours");
BENCHMARK(ShortAppend<std::u16string>)->Name("string_short_append/base");
BENCHMARK(LongAppend<wstring_t>)->Name("string_long_append/ours");
BENCHMARK(LongAppend<std::u16string>)->Name("string_long_append/base");
BENCHMARK(ShortCopy<wstring_t>)->Name("string_short_copy/ours");
BENCHMARK(ShortCopy<std::u16string>)->Name("string_short_copy/base");
BENCHMARK(LongCopy<wstring_t>)->Name("string_long_copy/ours");
BENCHMARK(LongCopy<std::u16string>)->Name("string_long_copy/base");
BENCHMARK(VectorShortPushBack<vector_t<uint32_t>>)->Name("vector_short_push_back/ours");
BENCHMARK(VectorShortPushBack<std::vector<uint32_t>>)->Name("vector_short_push_back/base");
BENCHMARK(VectorPushBack<vector_t<uint32_t>>)->Name("vector_long_push_back/ours");
BENCHMARK(VectorPushBack<std::vector<uint32_t>>)->Name("vector_long_push_back/base");
BENCHMARK(VectorCopy<vector_t<uint32_t>>)->Name("vector_copy/ours");
BENCHMARK(VectorCopy<std::vector<uint32_t>>)->Name("vector_copy/base");
BENCHMARK(VectorOfStringsPushBack<vector_t<wstring_t>, wstring_t>)
    ->Name("vector_of_strings_push_back/ours");
BENCHMARK(VectorOfStringsPushBack<std::vector<std::u16string>, std::u16string>)
    ->Name("vector_of_strings_push_back/base");
BENCHMARK(VectorInsertFront<vector_t<uint8_t>>)->Name("vector_byte_insert_front/ours");
BENCHMARK(VectorInsertFront<std::vector<uint8_t>>)->Name("vector_byte_insert_front/base");

}  // namespace
