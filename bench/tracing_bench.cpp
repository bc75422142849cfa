// tracing_bench.cpp - writing trace records: a record at a level the tracer does not take, and a
// typical enabled record into a tracer that drops what it gets, each against a plain baseline
// (a bare BeginRecord call; the same text formatted with snprintf into a buffer).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "oru/result.h"
#include "oru/trace_stream.h"
#include "stand_ins/host/tracer.h"

namespace {

// Hands out one buffer per thread and drops every record: what is left is the cost of writing.
class NullTracer final : public oru::ITracer {
 public:
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  oru::ResultCode QueryInterface(oru::iid_t, void** out) override {
    *out = nullptr;
    return oru::kResultInterfaceNotSupported;
  }
  oru::ResultCode BeginRecord(uint32_t, char** buffer, uint32_t size) override {
    thread_local char block[4096];
    if (size > sizeof(block)) return oru::kResultOutOfMemory;
    *buffer = block;
    return 0;
  }
  oru::ResultCode CommitRecord(char* buffer, uint32_t length) override {
    benchmark::DoNotOptimize(buffer);
    benchmark::DoNotOptimize(length);
    return 0;
  }
};

constexpr oru::iid_t kIid = 0x6ef3329b;
constexpr oru::service_key_t kKey = 42;

// What each case writes, checked once before it is timed, so that a faster wrong answer cannot
// pass: the enabled record's text, and nothing at all for the disabled one.
constexpr char kEnabledText[] =
    "GetInterface: ULM can't provide service with {iid:0x6ef3329b} and {servicekey:0x0000002a}; "
    "result: failed, Not found (0x8000004c)";

bool DisabledRecordWritesNothing() {
  stand_in::host::Tracer tracer(oru::kTraceError);
  oru::Trace(&tracer, oru::kTraceDetail, "GetInterface: ULM can't provide service with ",
             oru::trace::InterfaceId{kIid}, " and ", oru::trace::ServiceKey{kKey});
  return tracer.Records().empty();
}

bool EnabledRecordWritesItsText() {
  stand_in::host::Tracer tracer(oru::kTraceProgress);
  oru::Trace(&tracer, oru::kTraceProgress, "GetInterface: ULM can't provide service with ",
             oru::trace::InterfaceId{kIid}, " and ", oru::trace::ServiceKey{kKey},
             "; result: ", oru::trace::Result{oru::kResultNotFound});
  const auto records = tracer.Records();
  return records.size() == 1 && records[0].text == kEnabledText;
}

bool SnprintfWritesTheText() {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer,
                "GetInterface: ULM can't provide service with {iid:0x%08x} and "
                "{servicekey:0x%08x}; result: %s, %s (0x%08x)",
                kIid, kKey, "failed", "Not found", static_cast<uint32_t>(oru::kResultNotFound));
  return std::string(buffer) == kEnabledText;
}

void DisabledRecordOurs(benchmark::State& state) {
  if (!DisabledRecordWritesNothing()) state.SkipWithError("a disabled record was written");
  stand_in::host::Tracer tracer(oru::kTraceError);
  for (auto _ : state) {
    oru::Trace(&tracer, oru::kTraceDetail, "GetInterface: ULM can't provide service with ",
               oru::trace::InterfaceId{kIid}, " and ", oru::trace::ServiceKey{kKey});
  }
}

void DisabledRecordBase(benchmark::State& state) {
  stand_in::host::Tracer tracer(oru::kTraceError);
  oru::ITracer* itracer = &tracer;
  for (auto _ : state) {
    benchmark::DoNotOptimize(itracer);
    char* buffer = nullptr;
    benchmark::DoNotOptimize(itracer->BeginRecord(oru::kTraceDetail, &buffer, 512));
  }
}

void EnabledRecordOurs(benchmark::State& state) {
  if (!EnabledRecordWritesItsText()) state.SkipWithError("wrong record text");
  NullTracer tracer;
  for (auto _ : state) {
    oru::Trace(&tracer, oru::kTraceProgress, "GetInterface: ULM can't provide service with ",
               oru::trace::InterfaceId{kIid}, " and ", oru::trace::ServiceKey{kKey},
               "; result: ", oru::trace::Result{oru::kResultNotFound});
  }
}

void EnabledRecordBase(benchmark::State& state) {
  if (!SnprintfWritesTheText()) state.SkipWithError("wrong record text");
  NullTracer tracer;
  oru::ITracer* itracer = &tracer;
  for (auto _ : state) {
    char* buffer = nullptr;
    if (itracer->BeginRecord(oru::kTraceProgress, &buffer, 512) != 0) continue;
    const int length = std::snprintf(
        buffer, 512,
        "GetInterface: ULM can't provide service with {iid:0x%08x} and {servicekey:0x%08x}; "
        "result: %s, %s (0x%08x)",
        kIid, kKey, "failed", "Not found", static_cast<uint32_t>(oru::kResultNotFound));
    benchmark::DoNotOptimize(itracer->CommitRecord(buffer, static_cast<uint32_t>(length)));
  }
}

BENCHMARK(DisabledRecordOurs)->Name("DisabledRecord/ours");
BENCHMARK(DisabledRecordBase)->Name("DisabledRecord/base");
BENCHMARK(EnabledRecordOurs)->Name("EnabledRecord/ours");
BENCHMARK(EnabledRecordBase)->Name("EnabledRecord/base");

}  // namespace
