// xml_storage_bench.cpp - a configuration-sized document of 1,000 components read through the
// XML storage (parse, then every component's attributes and children as the configuration
// reader asks for them), against pugixml alone doing the same work on the same bytes; and the
// parse alone; each of these checks its answer once before it is timed. Then the bounds on hostile
// sizes: an element of many attributes and a document of one long line, each at 1x, 10x and 100x,
// opened, read in full (every attribute by index, every element's position) and written back; the
// counters give the time per attribute and per position, which stays flat when every step is at
// most logarithmic.

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "oru/istorage.h"
#include "oru/ixml_storage_factory.h"
#include "oru/memory_io.h"
#include "oru/objptr.h"
#include "oru/text_conversion.h"
#include "oru/variant.h"
#include "stand_ins/service_module/xml/xml_storage.h"

namespace {

constexpr int kComponents = 1000;

const std::string& Document() {
  static const std::string text = [] {
    std::string made = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n";
    for (int i = 0; i < kComponents; ++i) {
      const std::string n = std::to_string(i);
      made += "  <component service_key=\"" + std::to_string(0x10000 + i) + "\" clsid=\"0x" +
              std::to_string(20000000 + i) + "\" name=\"Service number " + n +
              "\" module=\"modules\\service_" + n +
              ".dll\" category=\"base\" timeout=\"-1\" autostart=\"" +
              (i % 7 == 0 ? "true" : "false") + "\" settings_type_id=\"" +
              std::to_string(0x7e000000 + i) + "\">\n";
      made += "    <interface iid=\"" + std::to_string(0x30000000 + i) + "\" name=\"IService" + n +
              "\"/>\n";
      made += "    <interface iid=\"" + std::to_string(0x40000000 + i) + "\"/>\n";
      made += "    <depends service_key=\"" + std::to_string(0x10000 + (i + 1) % kComponents) +
              "\"/>\n";
      made += "  </component>\n";
    }
    made += "</config>\n";
    return made;
  }();
  return text;
}

// The document in the byte vector that a memory stream reads.
oru::detail::ByteVector BytesOf(const std::string& text) {
  oru::detail::ByteVector bytes;
  bytes.resize(static_cast<uint32_t>(text.size()));
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

oru::detail::ByteVector DocumentBytes() {
  return BytesOf(Document());
}

// The storage over a memory stream of the bytes (which it holds), or null.
oru::objptr_t<oru::IStorage> OpenStorage(oru::detail::ByteVector* bytes, uint32_t mode) {
  oru::objptr_t<oru::IIO> stream;
  oru::objptr_t<oru::IStorage> root;
  if (oru::detail::CreateMemoryIO(bytes, stream.put()) != 0 ||
      stand_in::service_module::OpenXmlStorage(stream.get(), mode, nullptr, root.put()) != 0) {
    root.reset();
  }
  return root;
}

uint32_t ReadUnsigned(oru::IStorage* node, const char* name) {
  oru::Variant value(uint32_t{0});
  if (node->ReadValue(name, &value, 0) != 0) return 0;
  const uint32_t* number = value.Get<uint32_t>();
  return number ? *number : 0;
}

int32_t ReadSigned(oru::IStorage* node, const char* name) {
  oru::Variant value(int32_t{0});
  if (node->ReadValue(name, &value, 0) != 0) return 0;
  const int32_t* number = value.Get<int32_t>();
  return number ? *number : 0;
}

size_t ReadNarrow(oru::IStorage* node, const char* name) {
  oru::Variant value(oru::types::string_t{});
  if (node->ReadValue(name, &value, 0) != 0) return 0;
  const auto* text = value.Get<oru::types::string_t>();
  return text ? text->size() : 0;
}

size_t ReadWide(oru::IStorage* node, const char* name) {
  oru::Variant value(oru::types::wstring_t{});
  if (node->ReadValue(name, &value, 0) != 0) return 0;
  const auto* text = value.Get<oru::types::wstring_t>();
  return text ? text->size() : 0;
}

// Parses the document through the XML storage and reads every component as the configuration
// reader does; the sum of what it read, or nothing when a step fails.
std::optional<uint64_t> ParseAndReadOurs(oru::detail::ByteVector& bytes) {
  const oru::objptr_t<oru::IStorage> root = OpenStorage(&bytes, oru::kXmlDocumentReadOnly);
  if (!root) return std::nullopt;
  uint64_t sum = 0;
  uint32_t count = 0;
  if (root->GetChildCount(&count) != 0) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    oru::objptr_t<oru::IStorage> component;
    uint32_t children = 0;
    if (root->GetChild(i, component.put()) != 0 || component->GetChildCount(&children) != 0) {
      return std::nullopt;
    }
    sum += ReadUnsigned(component.get(), "service_key") + ReadUnsigned(component.get(), "clsid") +
           ReadUnsigned(component.get(), "settings_type_id");
    sum += ReadWide(component.get(), "name") + ReadWide(component.get(), "module");
    sum += static_cast<uint64_t>(ReadSigned(component.get(), "timeout"));
    sum += ReadNarrow(component.get(), "autostart");
    for (uint32_t j = 0; j < children; ++j) {
      oru::objptr_t<oru::IStorage> child;
      if (component->GetChild(j, child.put()) != 0) return std::nullopt;
      sum += ReadUnsigned(child.get(), "iid") + ReadUnsigned(child.get(), "service_key");
      sum += ReadWide(child.get(), "name");
    }
  }
  return sum;
}

uint32_t AttributeUnsigned(pugi::xml_node node, const char* name) {
  return node.attribute(name).as_uint();
}

size_t AttributeWide(pugi::xml_node node, const char* name) {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) return 0;
  const char* value = attribute.value();
  oru::types::wstring_t text;
  if (oru::DecodeMultiByte(value, value + std::strlen(value), text) != 0) return 0;
  return text.size();
}

// The same work with pugixml alone.
std::optional<uint64_t> ParseAndReadBase(const std::string& text) {
  pugi::xml_document document;
  if (!document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) {
    return std::nullopt;
  }
  uint64_t sum = 0;
  for (pugi::xml_node component : document.document_element().children()) {
    sum += AttributeUnsigned(component, "service_key") + AttributeUnsigned(component, "clsid") +
           AttributeUnsigned(component, "settings_type_id");
    sum += AttributeWide(component, "name") + AttributeWide(component, "module");
    sum += static_cast<uint64_t>(component.attribute("timeout").as_int());
    sum += std::strlen(component.attribute("autostart").value());
    for (pugi::xml_node child : component.children()) {
      sum += AttributeUnsigned(child, "iid") + AttributeUnsigned(child, "service_key");
      sum += AttributeWide(child, "name");
    }
  }
  return sum;
}

// Both read the same values, checked once before either is timed, so that a faster wrong answer
// cannot pass.
bool BothReadTheSame() {
  oru::detail::ByteVector bytes = DocumentBytes();
  const std::optional<uint64_t> ours = ParseAndReadOurs(bytes);
  return ours && ours == ParseAndReadBase(Document());
}

// Times one way to parse and read, once both ways were seen to read the same.
template <class ParseAndRead>
void TimeParseAndRead(benchmark::State& state, ParseAndRead parse_and_read) {
  if (!BothReadTheSame()) state.SkipWithError("the storage reads other values than pugixml");
  for (auto _ : state) {
    const std::optional<uint64_t> sum = parse_and_read();
    if (!sum) {
      state.SkipWithError("the document does not read");
      return;
    }
    benchmark::DoNotOptimize(*sum);
  }
}

void ParseAndRead_Ours(benchmark::State& state) {
  oru::detail::ByteVector bytes = DocumentBytes();
  TimeParseAndRead(state, [&bytes] { return ParseAndReadOurs(bytes); });
}

void ParseAndRead_Base(benchmark::State& state) {
  const std::string& text = Document();
  TimeParseAndRead(state, [&text] { return ParseAndReadBase(text); });
}

// The parse alone: the storage's document with its checks against pugixml's load. Each checks
// once that its root holds every component.
void ParseOnly_Ours(benchmark::State& state) {
  oru::detail::ByteVector bytes = DocumentBytes();
  {
    const oru::objptr_t<oru::IStorage> root = OpenStorage(&bytes, oru::kXmlDocumentReadOnly);
    uint32_t count = 0;
    if (!root || root->GetChildCount(&count) != 0 || count != kComponents) {
      state.SkipWithError("the root does not hold every component");
    }
  }
  for (auto _ : state) {
    if (!OpenStorage(&bytes, oru::kXmlDocumentReadOnly)) {
      state.SkipWithError("the document does not read");
      return;
    }
  }
}

void ParseOnly_Base(benchmark::State& state) {
  const std::string& text = Document();
  {
    pugi::xml_document document;
    const bool loaded =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    const auto components = document.document_element().children();
    const auto children = std::distance(components.begin(), components.end());
    if (!loaded || children != kComponents) {
      state.SkipWithError("the root does not hold every component");
    }
  }
  for (auto _ : state) {
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) {
      state.SkipWithError("the document does not read");
      return;
    }
  }
}

}  // namespace

BENCHMARK(ParseAndRead_Ours)
    ->Name("parse_and_read_1000_components/ours")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseAndRead_Base)
    ->Name("parse_and_read_1000_components/base")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseOnly_Ours)->Name("parse_1000_components/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseOnly_Base)->Name("parse_1000_components/base")->Unit(benchmark::kMicrosecond);

namespace {

// One element of n attributes.
std::string ManyAttributes(int64_t n) {
  std::string text = "<e";
  for (int64_t i = 0; i < n; ++i)
    text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return text + "/>";
}

// One line of n elements, 10 bytes each: 10 MB for a million.
std::string OneLine(int64_t n) {
  std::string text = "<r>";
  text.reserve(static_cast<std::size_t>(n) * 10 + 7);
  for (int64_t i = 0; i < n; ++i) text += "<e a=\"1\"/>";
  return text + "</r>";
}

// Opens the document, reads it with `read`, changes one value and writes it back.
template <class Read>
void OpenReadWriteBack(benchmark::State& state, const std::string& text, Read read) {
  for (auto _ : state) {
    state.PauseTiming();
    oru::detail::ByteVector bytes = BytesOf(text);
    state.ResumeTiming();
    const oru::objptr_t<oru::IStorage> root = OpenStorage(&bytes, oru::kXmlDocumentReadWrite);
    if (!root) {
      state.SkipWithError("the document does not read");
      return;
    }
    read(root.get());
    if (state.error_occurred()) return;
    const oru::Variant mark(uint32_t{1});
    if (root->WriteValue("written", &mark, 0) != 0 || root->Flush() != 0) {
      state.SkipWithError("the document is not written back");
      return;
    }
  }
}

void PerItem(benchmark::State& state, const char* name, int64_t items) {
  state.counters[name] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void ManyAttributes_Ours(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string text = ManyAttributes(n);
  // What the names a0, a1, ... add up to, so that a faster wrong answer cannot pass.
  uint64_t name_lengths = 0;
  for (int64_t i = 0; i < n; ++i) name_lengths += 1 + std::to_string(i).size();
  OpenReadWriteBack(state, text, [&](oru::IStorage* element) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
      char name[16];
      uint32_t length = sizeof name;
      oru::Variant value;
      if (element->GetValueName(i, name, &length) != 0 || element->ReadValueAt(i, &value, 0) != 0) {
        state.SkipWithError("an attribute does not read");
        return;
      }
      sum += length;
    }
    if (sum != name_lengths) state.SkipWithError("the attribute names read wrong");
    benchmark::DoNotOptimize(sum);
  });
  PerItem(state, "per_attribute", n);
}

void OneLine_Ours(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string text = OneLine(n);
  // Element i starts in column 4 + 10 i, so that a faster wrong answer cannot pass.
  const uint64_t columns = static_cast<uint64_t>(4 * n + 5 * n * (n - 1));
  OpenReadWriteBack(state, text, [&](oru::IStorage* root) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
      oru::objptr_t<oru::IStorage> child;
      oru::objptr_t<oru::IStoragePosition> position;
      uint32_t row = 0, column = 0;
      if (root->GetChild(i, child.put()) != 0 ||
          child->QueryInterface(oru::IStoragePosition::kIid, position.put_void()) != 0 ||
          position->GetPosition(&row, &column) != 0) {
        state.SkipWithError("a position does not read");
        return;
      }
      sum += column;
    }
    if (sum != columns) state.SkipWithError("the positions read wrong");
    benchmark::DoNotOptimize(sum);
  });
  PerItem(state, "per_position", n);
  state.counters["bytes"] = static_cast<double>(text.size());
}

}  // namespace

BENCHMARK(ManyAttributes_Ours)
    ->Name("many_attributes")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OneLine_Ours)
    ->Name("one_line")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
