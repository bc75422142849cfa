// strings_bench.cpp - the framework's string and vector against the standard library's.
//
// Each case runs once on oru::types ("ours") and once on std::u16string / std::vector ("base");
// both take their memory from the process heap.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "oru/types/basic_string.h"
#include "oru/types/vector.h"

namespace {

using oru::types::vector_t;
using oru::types::wstring_t;

// Measures building, copying and inserting through function templates that take the string or
// vector type as a parameter, so both libraries run the same source code. A builder makes a value,
// the benchmark compares it with an expected result, and the loop then repeats the build or copy.
// A mismatch is reported before the loop starts, which makes the loop run zero times. The loop
// bodies also destroy their value, so its release is timed too.
constexpr char16_t kPiece[] = u"0123456789";
// With the ten characters of kPiece, a long text has 100 * 10 = 1000 characters.
constexpr int kLongPieces = 100;
constexpr int kElements = 1000;

// Each case builds its value the same way inside the timing loop and once before it, where the
// value is checked, so that a faster wrong answer cannot pass.

template <class T>
std::u16string Text(const T& text) {
  // Goes by data and size rather than by a terminator, so a wrong length shows up in the
  // comparison as well as a wrong character.
  return std::u16string(text.data(), text.size());
}

// Expects element i to equal i. The size is compared first, which keeps the indexing below within
// the vector.
template <class V>
bool CountsUp(const V& v, uint32_t count) {
  if (v.size() != count) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (v[i] != i) return false;
  }
  return true;
}

// Builds the expected text with std::u16string whatever type is being measured. kPiece becomes a
// view that ends at its terminator, so each round adds 10 characters, not 11.
std::u16string Repeated(std::u16string_view piece, int times) {
  std::u16string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Three appends of 2, 2 and 3 characters to an empty string make the seven of "abcdefg".
template <class S>
S ShortAppended() {
  S s;
  s.append(u"ab");
  s.append(u"cd");
  s.append(u"efg");
  return s;
}

template <class S>
void ShortAppend(benchmark::State& state) {
  if (Text(ShortAppended<S>()) != u"abcdefg") state.SkipWithError("wrong text");
  for (auto _ : state) {
    S s = ShortAppended<S>();
    benchmark::DoNotOptimize(s.data());
  }
}

// Nothing is reserved, so the cost of growing the string step by step up to 1000 characters is
// included.
template <class S>
S LongAppended() {
  S s;
  for (int i = 0; i < kLongPieces; ++i) s.append(kPiece);
  return s;
}

template <class S>
void LongAppend(benchmark::State& state) {
  if (Text(LongAppended<S>()) != Repeated(kPiece, kLongPieces)) state.SkipWithError("wrong text");
  for (auto _ : state) {
    S s = LongAppended<S>();
    benchmark::DoNotOptimize(s.data());
  }
}

// The source is built once outside the loop. It is const, so every pass makes a real copy and
// cannot move from it.
template <class S>
void ShortCopy(benchmark::State& state) {
  const S source(u"short");
  if (Text(S(source)) != u"short") state.SkipWithError("wrong copy");
  for (auto _ : state) {
    S copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}

// As with the short copy, only copying and destroying are timed; building the 1000 characters
// happens before the loop.
template <class S>
void LongCopy(benchmark::State& state) {
  const S source = LongAppended<S>();
  if (Text(S(source)) != Repeated(kPiece, kLongPieces)) state.SkipWithError("wrong copy");
  for (auto _ : state) {
    S copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}

// Appends 0, 1, 2 and so on without reserving, so reallocations on the way are part of the cost. A
// count of 4 gives 0, 1, 2, 3.
template <class V>
V CountedUpTo(uint32_t count) {
  V v;
  for (uint32_t i = 0; i < count; ++i) v.push_back(i);
  return v;
}

template <class V>
void VectorPushBack(benchmark::State& state) {
  if (!CountsUp(CountedUpTo<V>(kElements), kElements)) state.SkipWithError("wrong elements");
  for (auto _ : state) {
    V v = CountedUpTo<V>(kElements);
    benchmark::DoNotOptimize(v.data());
  }
}

// Four elements cover only the first growth steps, where allocation weighs more against the few
// values stored.
template <class V>
void VectorShortPushBack(benchmark::State& state) {
  if (!CountsUp(CountedUpTo<V>(4), 4)) state.SkipWithError("wrong elements");
  for (auto _ : state) {
    V v = CountedUpTo<V>(4);
    benchmark::DoNotOptimize(v.data());
  }
}

// A copy knows its final size from the source, so unlike the push_back cases it does not have to
// grow step by step.
template <class V>
void VectorCopy(benchmark::State& state) {
  const V source = CountedUpTo<V>(kElements);
  if (!CountsUp(V(source), kElements)) state.SkipWithError("wrong copy");
  for (auto _ : state) {
    V copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}

// The name is a const reference, so each push_back copies the string; when the vector grows, the
// strings already in it have to be carried over too.
template <class V, class S>
V NamesPushedBack(const S& name) {
  V v;
  for (int i = 0; i < 100; ++i) v.push_back(name);
  return v;
}

template <class V, class S>
void VectorOfStringsPushBack(benchmark::State& state) {
  const S name(u"a service name of some length");
  const V made = NamesPushedBack<V>(name);
  // The first element has been through every growth of the vector and the last one is the newest,
  // so these two stand for the rest.
  if (made.size() != 100 || Text(made[0]) != Text(name) || Text(made[99]) != Text(name)) {
    state.SkipWithError("wrong elements");
  }
  for (auto _ : state) {
    V v = NamesPushedBack<V>(name);
    benchmark::DoNotOptimize(v.data());
  }
}

// Each insertion shifts all elements already there: 0 + 1 + ... + 199 = 19,900 element moves for
// one vector. The uint8_t counter can hold the bound of 200; with a bound above 255 it would wrap
// and the loop would not end. begin() is taken anew each time because an insertion can invalidate
// iterators.
template <class V>
V InsertedAtTheFront() {
  V v;
  for (uint8_t i = 0; i < 200; ++i) v.insert(v.begin(), i);
  return v;
}

template <class V>
void VectorInsertFront(benchmark::State& state) {
  const V made = InsertedAtTheFront<V>();
  // The last value inserted, 199, must be in front and the first one, 0, at the end.
  if (made.size() != 200 || made[0] != 199 || made[199] != 0) state.SkipWithError("wrong order");
  for (auto _ : state) {
    V v = InsertedAtTheFront<V>();
    benchmark::DoNotOptimize(v.data());
  }
}

// Each case is registered in a pair whose names differ only in the suffix, so the two results can
// be matched.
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
// Both types are spelled out, since the string type cannot be deduced from the benchmark state.
BENCHMARK(VectorOfStringsPushBack<vector_t<wstring_t>, wstring_t>)
    ->Name("vector_of_strings_push_back/ours");
BENCHMARK(VectorOfStringsPushBack<std::vector<std::u16string>, std::u16string>)
    ->Name("vector_of_strings_push_back/base");
BENCHMARK(VectorInsertFront<vector_t<uint8_t>>)->Name("vector_byte_insert_front/ours");
BENCHMARK(VectorInsertFront<std::vector<uint8_t>>)->Name("vector_byte_insert_front/base");

}  // namespace
