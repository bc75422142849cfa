// xml_storage_fuzz.cpp - any bytes as a document: ParseDocument, reads of every node in every
// type, and for a document that reads, a change written back that must read again. A failure to
// parse must say where; any crash, sanitizer report or broken invariant aborts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "oru/istorage.h"
#include "oru/ixml_storage_factory.h"
#include "oru/memory_io.h"
#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/variant.h"
#include "stand_ins/service_module/xml/xml_storage_factory.h"

namespace {

using oru::objptr_t;
using Storage = objptr_t<oru::IStorage>;
namespace vt = oru::vt;

constexpr uint32_t kMaxNodes = 2000;

void Check(bool ok) {
  if (!ok) std::abort();
}

void ReadName(oru::IStorage* node) {
  uint32_t length = 0;
  Check(node->GetName(nullptr, &length) == 0);
  std::vector<char> name(length + 1);
  uint32_t capacity = length + 1;
  Check(node->GetName(name.data(), &capacity) == 0 && capacity == length);
  Check(std::strlen(name.data()) == length);
}

void ReadValues(oru::IStorage* node) {
  uint32_t count = 0;
  Check(node->GetValueCount(&count) == 0);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    Check(node->GetValueName(i, nullptr, &length) == 0);
    std::vector<char> name(length + 1);
    Check(node->GetValueName(i, name.data(), &length) == 0);
    oru::Variant text;
    Check(node->ReadValueAt(i, &text, 0) == 0 && text.Type() == vt::kString);
    static const oru::VariantType kWanted[] = {
        vt::kBool,   vt::kInt8,   vt::kInt32,    vt::kInt64,  vt::kUInt16,     vt::kUInt32,
        vt::kUInt64, vt::kDouble, vt::kDateTime, vt::kString, vt::kWideString, vt::kByteVector};
    for (oru::VariantType code : kWanted) {
      oru::Variant value = oru::MakeEmptyVariant(code);
      Check(node->ReadValue(name.data(), &value, 0) == 0);
      // Either the asked type or the text that did not convert.
      Check(value.Type() == code || value.Type() == vt::kString);
    }
    uint32_t field = 0;
    oru::Variant reference;
    oru::Variant::AssignFromAddress(reference, &field, vt::Reference(vt::kUInt32));
    const oru::ResultCode r = node->ReadValue(name.data(), &reference, 0);
    Check(r == 0 || r == oru::kResultInvalidType);
  }
}

// Every node below the root, depth first, up to kMaxNodes; returns how many were seen.
uint32_t Walk(oru::IStorage* root) {
  std::vector<Storage> pending;
  pending.emplace_back(root);
  uint32_t seen = 0;
  while (!pending.empty() && seen < kMaxNodes) {
    Storage node = std::move(pending.back());
    pending.pop_back();
    ++seen;
    ReadName(node.get());
    ReadValues(node.get());
    objptr_t<oru::IStoragePosition> position;
    Check(node->QueryInterface(oru::IStoragePosition::kIid, position.put_void()) == 0);
    uint32_t row = 0, column = 0;
    Check(position->GetPosition(&row, &column) == 0 && row >= 1 && column >= 1);
    uint32_t children = 0;
    Check(node->GetChildCount(&children) == 0);
    for (uint32_t i = 0; i < children; ++i) {
      Storage child;
      Check(node->GetChild(i, child.put()) == 0);
      pending.push_back(std::move(child));
    }
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using stand_in::service_module::XmlStorageFactory;
  oru::Object<XmlStorageFactory, oru::SimpleObjectFactory>* made = nullptr;
  Check(oru::SimpleObjectFactory::CreateObject<XmlStorageFactory>(&made) == 0);
  const objptr_t<oru::IXmlStorageFactory> factory = objptr_t<oru::IXmlStorageFactory>::attach(made);

  oru::detail::ByteVector bytes;
  bytes.resize(static_cast<uint32_t>(size));
  if (size) std::memcpy(bytes.data(), data, size);
  objptr_t<oru::IIO> stream;
  Check(oru::detail::CreateMemoryIO(&bytes, stream.put()) == 0);

  uint32_t root_children = 0;
  {
    Storage root;
    oru::XmlParseError error;
    const oru::ResultCode parsed = factory->ParseDocument(stream.get(), 0, root.put(), &error);
    if (parsed != 0) {
      Check(parsed == oru::kResultInvalidArgument && !root);
      Check(!error.message.empty() && error.line >= 1 && error.character >= 1);
      Check(error.offset <= size);
      return 0;
    }
    Walk(root.get());
    Check(root->GetChildCount(&root_children) == 0);
    const oru::Variant mark(uint32_t{0xf00d});
    Check(root->WriteValue("fuzz-mark", &mark, 0) == 0);
  }
  // The document was written back when the root went; it must read again, with the change.
  Storage again;
  oru::XmlParseError error;
  Check(factory->OpenDocument(stream.get(), oru::kXmlDocumentReadOnly, again.put()) == 0);
  uint32_t children = 0;
  Check(again->GetChildCount(&children) == 0 && children == root_children);
  oru::Variant mark(uint32_t{0});
  Check(again->ReadValue("fuzz-mark", &mark, 0) == 0 && *mark.Get<uint32_t>() == 0xf00d);
  return 0;
}
