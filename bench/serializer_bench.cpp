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

#include "helpers/common/serializer_base.h"
#include "oru/istorage.h"
#include "oru/result.h"
#include "oru/ser_describe.h"
#include "oru/util/storage.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/descriptor_registry.h"
#include "stand_ins/host/memory_storage.h"
#include "stand_ins/host/service_locator.h"

namespace bench {

struct Settings50 {
  uint32_t u00{};
  uint32_t u01{};
  uint32_t u02{};
  uint32_t u03{};
  uint32_t u04{};
  uint32_t u05{};
  uint32_t u06{};
  uint32_t u07{};
  uint32_t u08{};
  uint32_t u09{};
  uint32_t u10{};
  uint32_t u11{};
  uint32_t u12{};
  uint32_t u13{};
  uint32_t u14{};
  uint32_t u15{};
  uint32_t u16{};
  uint32_t u17{};
  uint32_t u18{};
  uint32_t u19{};
  bool b00{};
  bool b01{};
  bool b02{};
  bool b03{};
  bool b04{};
  bool b05{};
  bool b06{};
  bool b07{};
  bool b08{};
  bool b09{};
  oru::types::wstring_t s00;
  oru::types::wstring_t s01;
  oru::types::wstring_t s02;
  oru::types::wstring_t s03;
  oru::types::wstring_t s04;
  oru::types::wstring_t s05;
  oru::types::wstring_t s06;
  oru::types::wstring_t s07;
  oru::types::wstring_t s08;
  oru::types::wstring_t s09;
  oru::enabled_value_t<uint32_t> e00;
  oru::enabled_value_t<uint32_t> e01;
  oru::enabled_value_t<uint32_t> e02;
  oru::enabled_value_t<uint32_t> e03;
  oru::enabled_value_t<uint32_t> e04;
  int64_t i00{};
  int64_t i01{};
  int64_t i02{};
  int64_t i03{};
  int64_t i04{};
};
ORU_SER_DESCRIBE(Settings50, 0x7e5c0050, "Settings50", ORU_SER_FIELD(u00, "u00"),
                 ORU_SER_FIELD(u01, "u01"), ORU_SER_FIELD(u02, "u02"), ORU_SER_FIELD(u03, "u03"),
                 ORU_SER_FIELD(u04, "u04"), ORU_SER_FIELD(u05, "u05"), ORU_SER_FIELD(u06, "u06"),
                 ORU_SER_FIELD(u07, "u07"), ORU_SER_FIELD(u08, "u08"), ORU_SER_FIELD(u09, "u09"),
                 ORU_SER_FIELD(u10, "u10"), ORU_SER_FIELD(u11, "u11"), ORU_SER_FIELD(u12, "u12"),
                 ORU_SER_FIELD(u13, "u13"), ORU_SER_FIELD(u14, "u14"), ORU_SER_FIELD(u15, "u15"),
                 ORU_SER_FIELD(u16, "u16"), ORU_SER_FIELD(u17, "u17"), ORU_SER_FIELD(u18, "u18"),
                 ORU_SER_FIELD(u19, "u19"), ORU_SER_FIELD(b00, "b00"), ORU_SER_FIELD(b01, "b01"),
                 ORU_SER_FIELD(b02, "b02"), ORU_SER_FIELD(b03, "b03"), ORU_SER_FIELD(b04, "b04"),
                 ORU_SER_FIELD(b05, "b05"), ORU_SER_FIELD(b06, "b06"), ORU_SER_FIELD(b07, "b07"),
                 ORU_SER_FIELD(b08, "b08"), ORU_SER_FIELD(b09, "b09"), ORU_SER_FIELD(s00, "s00"),
                 ORU_SER_FIELD(s01, "s01"), ORU_SER_FIELD(s02, "s02"), ORU_SER_FIELD(s03, "s03"),
                 ORU_SER_FIELD(s04, "s04"), ORU_SER_FIELD(s05, "s05"), ORU_SER_FIELD(s06, "s06"),
                 ORU_SER_FIELD(s07, "s07"), ORU_SER_FIELD(s08, "s08"), ORU_SER_FIELD(s09, "s09"),
                 ORU_SER_FIELD(e00, "e00"), ORU_SER_FIELD(e01, "e01"), ORU_SER_FIELD(e02, "e02"),
                 ORU_SER_FIELD(e03, "e03"), ORU_SER_FIELD(e04, "e04"), ORU_SER_FIELD(i00, "i00"),
                 ORU_SER_FIELD(i01, "i01"), ORU_SER_FIELD(i02, "i02"), ORU_SER_FIELD(i03, "i03"),
                 ORU_SER_FIELD(i04, "i04"));

}  // namespace bench

namespace {

using bench::Settings50;
using oru::ResultCode;
using oru::Variant;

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
    return static_cast<StorageContext&>(context).node->WriteValue(name, &value, 0);
  }
};

void Fill(Settings50& s) {
  s.u00 = 1000;
  s.u01 = 1001;
  s.u02 = 1002;
  s.u03 = 1003;
  s.u04 = 1004;
  s.u05 = 1005;
  s.u06 = 1006;
  s.u07 = 1007;
  s.u08 = 1008;
  s.u09 = 1009;
  s.u10 = 1010;
  s.u11 = 1011;
  s.u12 = 1012;
  s.u13 = 1013;
  s.u14 = 1014;
  s.u15 = 1015;
  s.u16 = 1016;
  s.u17 = 1017;
  s.u18 = 1018;
  s.u19 = 1019;
  s.b00 = false;
  s.b01 = true;
  s.b02 = false;
  s.b03 = true;
  s.b04 = false;
  s.b05 = true;
  s.b06 = false;
  s.b07 = true;
  s.b08 = false;
  s.b09 = true;
  s.s00 = u"value 0";
  s.s01 = u"value 1";
  s.s02 = u"value 2";
  s.s03 = u"value 3";
  s.s04 = u"value 4";
  s.s05 = u"value 5";
  s.s06 = u"value 6";
  s.s07 = u"value 7";
  s.s08 = u"value 8";
  s.s09 = u"value 9";
  s.e00 = {0, false};
  s.e01 = {1, true};
  s.e02 = {2, false};
  s.e03 = {3, true};
  s.e04 = {4, false};
  s.i00 = -0;
  s.i01 = -1;
  s.i02 = -2;
  s.i03 = -3;
  s.i04 = -4;
}

void Write(oru::IStorage& node, const char* name, const Variant& value) {
  benchmark::DoNotOptimize(node.WriteValue(name, &value, 0));
}

// The same values as the walk writes, in the same order.
void WriteByHand(oru::IStorage& node, const Settings50& s) {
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
  Host() {
    (void)registry.Register(oru::DescriptorOf<Settings50>());
    locator.RegisterService(oru::IDescriptorRegistry::kIid, 0, &registry);
  }
  stand_in::host::CountingAllocator allocator;
  stand_in::host::DescriptorRegistry registry;
  stand_in::host::ServiceLocator locator{&allocator};
};

// The values of a node by name, read back through the storage helpers.
std::vector<std::pair<std::string, Variant>> ValuesOf(oru::IStorage* node) {
  std::vector<std::pair<std::string, Variant>> values;
  const uint32_t count = oru::util::helpers::GetValueCount(node);
  for (uint32_t i = 0; i < count; ++i) {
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
  if (ours.size() != 56 || ours.size() != base.size()) return false;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i].first != base[i].first || !Variant::Equals(ours[i].second, base[i].second)) {
      return false;
    }
  }
  return true;
} catch (...) {
  return false;  // a value that does not read back
}

void Walk50Ours(benchmark::State& state) {
  Host host;
  Settings50 settings;
  Fill(settings);
  if (!BothWriteTheSameValues(host, settings)) state.SkipWithError("the walk wrote other values");
  StorageWriter writer(&host.locator);
  for (auto _ : state) {
    auto node = stand_in::host::MemoryStorage::Create("settings");
    StorageContext context;
    context.descriptor = oru::DescriptorOf<Settings50>();
    context.node = node.get();
    benchmark::DoNotOptimize(writer.Serialize(context, &settings, context.descriptor));
    uint32_t count = 0;
    (void)node->GetValueCount(&count);
    benchmark::DoNotOptimize(count);
  }
}

void Walk50Base(benchmark::State& state) {
  Settings50 settings;
  Fill(settings);
  Host host;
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
