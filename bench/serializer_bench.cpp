// serializer_bench.cpp - the structure walker against a hand-written writer of the same values.
//
// Both write a 50-field settings structure (numbers, flags, texts, values with "_enabled" flags)
// into a fresh in-memory storage node per iteration: "ours" through services::SerializerBase,
// "base" by one WriteValue per value, written out by hand.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/settings50.h"
#include "helpers/common/serializer_base.h"
#include "oru/istorage.h"
#include "oru/result.h"
#include "oru/ser_describe.h"
#include "oru/util/storage.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/descriptor_registry.h"
#include "stand_ins/host/memory_storage.h"
#include "stand_ins/host/service_locator.h"

namespace {

using bench::Fill;
using bench::Settings50;
using oru::ResultCode;
using oru::Variant;

// The node is borrowed, not owned. Callers set it before Serialize and keep the storage alive
// through the walk, as SerializeValue uses it without a null test.
struct StorageContext : services::SerializationContext {
  oru::IStorage* node = nullptr;
};

// Writes every value of a flat structure into the context's node.
class StorageWriter final : public services::SerializerBase {
 public:
  using SerializerBase::SerializerBase;
  ~StorageWriter() = default;
  ResultCode SerializeValue(services::SerializationContext& context, const char* name, uint32_t,
                            const Variant& value, const oru::SerFieldInfo*) override {
    // The downcast holds because each Serialize call here passes a StorageContext. The storage's
    // result is handed back to the walker as the result for this value.
    return static_cast<StorageContext&>(context).node->WriteValue(name, &value, 0);
  }
};

void Write(oru::IStorage& node, const char* name, const Variant& value) {
  // The result is kept from the optimiser but not tested; BothWriteTheSameValues checks what was
  // written instead.
  benchmark::DoNotOptimize(node.WriteValue(name, &value, 0));
}

// The same values as the walk writes, in the same order.
void WriteByHand(oru::IStorage& node, const Settings50& s) {
  // The comparison goes by position, so this entry must come first, as it does in the walk. The 50
  // fields give 56 entries: this one, 20 "u", 10 "b", 10 "s", 5 "e" with two each, and 5 "i".
  Write(node, "unique_id", Variant(uint32_t{0x7e5c0050}));
  Write(node, "u00", Variant(s.u00));
  Write(node, "u01", Variant(s.u01));
  Write(node, "u02", Variant(s.u02));
  Write(node, "u03", Variant(s.u03));
  Write(node, "u04", Variant(s.u04));
  Write(node, "u05", Variant(s.u05));
  Write(node, "u06", Variant(s.u06));
  Write(node, "u07", Variant(s.u07));
  Write(node, "u08", Variant(s.u08));
  Write(node, "u09", Variant(s.u09));
  Write(node, "u10", Variant(s.u10));
  Write(node, "u11", Variant(s.u11));
  Write(node, "u12", Variant(s.u12));
  Write(node, "u13", Variant(s.u13));
  Write(node, "u14", Variant(s.u14));
  Write(node, "u15", Variant(s.u15));
  Write(node, "u16", Variant(s.u16));
  Write(node, "u17", Variant(s.u17));
  Write(node, "u18", Variant(s.u18));
  Write(node, "u19", Variant(s.u19));
  Write(node, "b00", Variant(s.b00));
  Write(node, "b01", Variant(s.b01));
  Write(node, "b02", Variant(s.b02));
  Write(node, "b03", Variant(s.b03));
  Write(node, "b04", Variant(s.b04));
  Write(node, "b05", Variant(s.b05));
  Write(node, "b06", Variant(s.b06));
  Write(node, "b07", Variant(s.b07));
  Write(node, "b08", Variant(s.b08));
  Write(node, "b09", Variant(s.b09));
  Write(node, "s00", Variant(s.s00));
  Write(node, "s01", Variant(s.s01));
  Write(node, "s02", Variant(s.s02));
  Write(node, "s03", Variant(s.s03));
  Write(node, "s04", Variant(s.s04));
  Write(node, "s05", Variant(s.s05));
  Write(node, "s06", Variant(s.s06));
  Write(node, "s07", Variant(s.s07));
  Write(node, "s08", Variant(s.s08));
  Write(node, "s09", Variant(s.s09));
  // An "e" field gives two entries, the value and then its flag. The value is written even when
  // the flag is false, and swapping the two would fail the comparison.
  Write(node, "e00", Variant(s.e00.value));
  Write(node, "e00_enabled", Variant(s.e00.enabled));
  Write(node, "e01", Variant(s.e01.value));
  Write(node, "e01_enabled", Variant(s.e01.enabled));
  Write(node, "e02", Variant(s.e02.value));
  Write(node, "e02_enabled", Variant(s.e02.enabled));
  Write(node, "e03", Variant(s.e03.value));
  Write(node, "e03_enabled", Variant(s.e03.enabled));
  Write(node, "e04", Variant(s.e04.value));
  Write(node, "e04_enabled", Variant(s.e04.enabled));
  Write(node, "i00", Variant(s.i00));
  Write(node, "i01", Variant(s.i01));
  Write(node, "i02", Variant(s.i02));
  Write(node, "i03", Variant(s.i03));
  Write(node, "i04", Variant(s.i04));
}

struct Host {
  // The registry is filled and then published under key 0, all before a StorageWriter can be given
  // this locator.
  Host() {
    (void)registry.Register(oru::DescriptorOf<Settings50>());
    locator.RegisterService(oru::IDescriptorRegistry::kIid, 0, &registry);
  }
  stand_in::host::CountingAllocator allocator;
  stand_in::host::DescriptorRegistry registry;
  // Declared last and so destroyed first, ahead of the allocator and the registry whose addresses
  // it was given.
  stand_in::host::ServiceLocator locator{&allocator};
};

// The values of a node by name, read back through the storage helpers.
std::vector<std::pair<std::string, Variant>> ValuesOf(oru::IStorage* node) {
  std::vector<std::pair<std::string, Variant>> values;
  const uint32_t count = oru::util::helpers::GetValueCount(node);
  for (uint32_t i = 0; i < count; ++i) {
    // Reading by index keeps the storage's own order, which the comparison relies on. The name is
    // copied into a std::string, so it does not depend on the helper's temporary.
    values.emplace_back(oru::util::helpers::GetValueName(node, i).c_str(),
                        oru::util::helpers::ReadVariantAt(node, i));
  }
  return values;
}

// The walk and the hand-written writer leave the same 56 values, checked once before either is
// timed, so that a faster wrong answer cannot pass.
bool BothWriteTheSameValues(Host& host, const Settings50& settings) try {
  auto walked = stand_in::host::MemoryStorage::Create("settings");
  auto by_hand = stand_in::host::MemoryStorage::Create("settings");
  StorageWriter writer(&host.locator);
  StorageContext context;
  context.descriptor = oru::DescriptorOf<Settings50>();
  context.node = walked.get();
  if (writer.Serialize(context, &settings, context.descriptor) != 0) return false;
  WriteByHand(*by_hand.get(), settings);
  const auto ours = ValuesOf(walked.get());
  const auto base = ValuesOf(by_hand.get());
  // The fixed 56 catches a loss that both writers share: 55 against 55 would otherwise pass. Equal
  // sizes also keep base[i] below in range.
  if (ours.size() != 56 || ours.size() != base.size()) return false;
  for (size_t i = 0; i < ours.size(); ++i) {
    // Names and values must match at the same index, so the right values in another order also
    // fail.
    if (ours[i].first != base[i].first || !Variant::Equals(ours[i].second, base[i].second)) {
      return false;
    }
  }
  return true;
} catch (...) {
  // The try block spans the whole function body, so an exception from either writer or from
  // reading back becomes a plain false, which the caller reports as an error.
  return false;  // a value that does not read back
}

void Walk50Ours(benchmark::State& state) {
  Host host;
  Settings50 settings;
  Fill(settings);
  if (!BothWriteTheSameValues(host, settings)) state.SkipWithError("the walk wrote other values");
  // One writer serves all iterations, so making it is not timed. The context is made afresh in the
  // loop because its node changes each time.
  StorageWriter writer(&host.locator);
  for (auto _ : state) {
    // Making and freeing the node is timed here and in Walk50Base alike. That shared cost draws
    // the ratio of the two towards 1, so it shows less than the full difference between the
    // writers.
    auto node = stand_in::host::MemoryStorage::Create("settings");
    StorageContext context;
    context.descriptor = oru::DescriptorOf<Settings50>();
    context.node = node.get();
    benchmark::DoNotOptimize(writer.Serialize(context, &settings, context.descriptor));
    // Reads the finished node, so that the written contents are used; Walk50Base does the same to
    // keep the work equal.
    uint32_t count = 0;
    (void)node->GetValueCount(&count);
    benchmark::DoNotOptimize(count);
  }
}

void Walk50Base(benchmark::State& state) {
  Settings50 settings;
  Fill(settings);
  Host host;
  // The host serves only this check, as WriteByHand needs no services. The check is repeated here
  // because a benchmark filter can run either case alone.
  if (!BothWriteTheSameValues(host, settings)) state.SkipWithError("the walk wrote other values");
  for (auto _ : state) {
    auto node = stand_in::host::MemoryStorage::Create("settings");
    WriteByHand(*node.get(), settings);
    uint32_t count = 0;
    (void)node->GetValueCount(&count);
    benchmark::DoNotOptimize(count);
  }
}

BENCHMARK(Walk50Ours)->Name("walk_50_fields/ours");
BENCHMARK(Walk50Base)->Name("walk_50_fields/base");

}  // namespace
