// xml_storage_fuzz.cpp - any bytes as a document, then an edit script run on it.
//
// The input is a document, optionally followed by kScriptMarker and a script. The document goes
// through ParseDocument; a failure must say where. A document that reads is walked (every node,
// every value in every type, every position), then edited by the script with hostile names and
// values: children created, removed and renamed, values and own texts written, and the document
// written back and read again, which must give the same tree. Last, the write-back at the
// release of the last node must read again too. Any crash, sanitizer report or broken invariant
// aborts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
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

constexpr std::string_view kScriptMarker("\0EDITS\0", 7);
constexpr uint32_t kMaxNodes = 2000;
constexpr std::size_t kMaxStack = 300;
constexpr std::size_t kMaxSteps = 400;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The failures that a storage call may answer for hostile input; anything else is a fault.
void CheckAnswer(oru::ResultCode code) {
  Check(code == 0 || code == oru::kResultInvalidArgument || code == oru::kResultNotFound ||
        code == oru::kResultInvalidIndex || code == oru::kResultInvalidState ||
        code == oru::kResultAccessDenied || code == oru::kResultInvalidType ||
        code == oru::kResultOutOfMemory);
}

std::string Name(oru::IStorage* node) {
  uint32_t length = 0;
  Check(node->GetName(nullptr, &length) == 0);
  std::string name(length + 1, '\0');
  uint32_t capacity = length + 1;
  Check(node->GetName(name.data(), &capacity) == 0 && capacity == length);
  Check(std::strlen(name.c_str()) == length);
  name.resize(length);
  return name;
}

// "name=text" of every value in stored order.
std::vector<std::string> Values(oru::IStorage* node) {
  uint32_t count = 0;
  Check(node->GetValueCount(&count) == 0);
  std::vector<std::string> values;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    Check(node->GetValueName(i, nullptr, &length) == 0);
    std::string name(length + 1, '\0');
    Check(node->GetValueName(i, name.data(), &length) == 0);
    name.resize(length);
    oru::Variant text;
    Check(node->ReadValueAt(i, &text, 0) == 0 && text.Type() == vt::kString);
    const auto* narrow = text.Get<oru::types::string_t>();
    values.push_back(name + "=" + std::string(narrow->data(), narrow->size()));
  }
  return values;
}

void ReadTyped(oru::IStorage* node) {
  uint32_t count = 0;
  Check(node->GetValueCount(&count) == 0);
  for (uint32_t i = 0; i < count && i < 64; ++i) {
    uint32_t length = 0;
    Check(node->GetValueName(i, nullptr, &length) == 0);
    std::vector<char> name(length + 1);
    Check(node->GetValueName(i, name.data(), &length) == 0);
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
  objptr_t<oru::IStoragePosition> position;
  Check(node->QueryInterface(oru::IStoragePosition::kIid, position.put_void()) == 0);
  uint32_t row = 0, column = 0;
  const oru::ResultCode where = position->GetPosition(&row, &column);
  Check((where == 0 && row >= 1 && column >= 1) || where == oru::kResultNotFound);
}

// The tree below a node as text (names, values, children), up to kMaxNodes nodes.
void Dump(oru::IStorage* node, uint32_t* budget, std::string* out) {
  if (*budget == 0) return;
  --*budget;
  *out += "<" + Name(node);
  for (const std::string& value : Values(node)) *out += " " + value;
  *out += ">";
  uint32_t children = 0;
  Check(node->GetChildCount(&children) == 0);
  for (uint32_t i = 0; i<children&& * budget> 0; ++i) {
    Storage child;
    Check(node->GetChild(i, child.put()) == 0);
    Dump(child.get(), budget, out);
  }
  *out += "</>";
}

// Every node below the root, depth first, up to kMaxNodes.
void Walk(oru::IStorage* root) {
  std::vector<Storage> pending;
  pending.emplace_back(root);
  for (uint32_t seen = 0; !pending.empty() && seen < kMaxNodes; ++seen) {
    Storage node = std::move(pending.back());
    pending.pop_back();
    Name(node.get());
    ReadTyped(node.get());
    uint32_t children = 0;
    Check(node->GetChildCount(&children) == 0);
    for (uint32_t i = 0; i < children; ++i) {
      Storage child;
      Check(node->GetChild(i, child.put()) == 0);
      pending.push_back(std::move(child));
    }
  }
}

class Script {
 public:
  explicit Script(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return at_ >= bytes_.size(); }
  uint8_t Byte() { return done() ? 0 : static_cast<uint8_t>(bytes_[at_++]); }
  // Any bytes: names and texts are hostile on purpose (blanks, markup, zeros, broken UTF-8).
  std::string Bytes(std::size_t most) {
    const std::size_t length = std::min<std::size_t>(Byte() % (most + 1), bytes_.size() - at_);
    std::string text(bytes_.substr(at_, length));
    at_ += length;
    return text;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

class Editor {
 public:
  Editor(oru::IXmlStorageFactory* factory, oru::IIO* stream, Storage root)
      : factory_(factory), stream_(stream) {
    path_.push_back(std::move(root));
  }

  void Run(Script& script) {
    for (std::size_t step = 0; step < kMaxSteps && !script.done(); ++step) Step(script);
  }

 private:
  oru::IStorage* here() const { return path_.back().get(); }

  void Step(Script& script) {
    switch (script.Byte() % 10) {
      case 0: {
        Storage child;
        const oru::ResultCode created = here()->CreateChild(script.Bytes(12).c_str(), child.put());
        CheckAnswer(created);
        Check((created == 0) == static_cast<bool>(child));
        if (child && path_.size() < kMaxStack) path_.push_back(std::move(child));
        break;
      }
      case 1:
        CheckAnswer(here()->RemoveChild(script.Bytes(12).c_str()));
        break;
      case 2:
        Rename(script.Bytes(12), script.Bytes(12));
        break;
      case 3: {
        const std::string text = script.Bytes(40);
        const oru::Variant value(oru::types::string_t(text.data(), text.size()));
        CheckAnswer(here()->WriteValue(script.Bytes(12).c_str(), &value, 0));
        break;
      }
      case 4: {
        const std::string text = script.Bytes(40);
        const oru::Variant value(oru::types::string_t(text.data(), text.size()));
        CheckAnswer(here()->WriteValue("", &value, 0));
        break;
      }
      case 5: {
        const std::string name = script.Bytes(12);
        const oru::Variant values[] = {oru::Variant(int64_t{-1} << (script.Byte() % 64)),
                                       oru::Variant(script.Byte() * 0.37),
                                       oru::Variant(script.Byte() % 2 == 0)};
        CheckAnswer(here()->WriteValue(name.c_str(), &values[script.Byte() % 3], 0));
        break;
      }
      case 6:
        if (path_.size() > 1) path_.pop_back();
        break;
      case 7: {
        Storage child;
        const oru::ResultCode opened = here()->GetChild(script.Byte() % 8, child.put());
        CheckAnswer(opened);
        if (child && path_.size() < kMaxStack) path_.push_back(std::move(child));
        break;
      }
      case 8:
        WriteBackAndReadAgain();
        break;
      default:
        ReadTyped(here());
        break;
    }
  }

  // Renaming is a copy of the values under the new name and the removal of the old child.
  void Rename(const std::string& from, const std::string& to) {
    Storage old;
    const oru::ResultCode opened = here()->OpenChild(from.c_str(), old.put());
    CheckAnswer(opened);
    if (!old) return;
    Storage renamed;
    const oru::ResultCode created = here()->CreateChild(to.c_str(), renamed.put());
    CheckAnswer(created);
    if (!renamed) return;
    uint32_t count = 0;
    Check(old->GetValueCount(&count) == 0);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t length = 0;
      Check(old->GetValueName(i, nullptr, &length) == 0);
      std::string name(length + 1, '\0');
      Check(old->GetValueName(i, name.data(), &length) == 0);
      oru::Variant value;
      Check(old->ReadValueAt(i, &value, 0) == 0);
      Check(renamed->WriteValue(name.c_str(), &value, 0) == 0);
    }
    old.reset();
    Check(here()->RemoveChild(from.c_str()) == 0);
  }

  // What is written reads again, into the same tree.
  void WriteBackAndReadAgain() {
    const oru::ResultCode flushed = here()->Flush();
    CheckAnswer(flushed);
    if (flushed != 0) return;
    Storage again;
    oru::XmlParseError error;
    Check(factory_->ParseDocument(stream_, oru::kXmlDocumentReadOnly, again.put(), &error) == 0);
    uint32_t budget = kMaxNodes, budget_again = kMaxNodes;
    std::string tree, tree_again;
    Dump(path_.front().get(), &budget, &tree);
    Dump(again.get(), &budget_again, &tree_again);
    Check(tree == tree_again);
  }

  oru::IXmlStorageFactory* factory_;
  oru::IIO* stream_;
  std::vector<Storage> path_;  // from the root to the node being edited
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using stand_in::service_module::XmlStorageFactory;
  oru::Object<XmlStorageFactory, oru::SimpleObjectFactory>* made = nullptr;
  Check(oru::SimpleObjectFactory::CreateObject<XmlStorageFactory>(&made) == 0);
  const objptr_t<oru::IXmlStorageFactory> factory = objptr_t<oru::IXmlStorageFactory>::attach(made);

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t marker = input.find(kScriptMarker);
  const std::string_view document = input.substr(0, marker);
  Script script(marker == std::string_view::npos ? std::string_view()
                                                 : input.substr(marker + kScriptMarker.size()));

  oru::detail::ByteVector bytes;
  bytes.resize(static_cast<uint32_t>(document.size()));
  if (!document.empty()) std::memcpy(bytes.data(), document.data(), document.size());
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
      Check(error.offset <= document.size());
      return 0;
    }
    Walk(root.get());
    Editor(factory.get(), stream.get(), root).Run(script);
    const oru::Variant mark(uint32_t{0xf00d});
    Check(root->WriteValue("fuzz-mark", &mark, 0) == 0);
    Check(root->GetChildCount(&root_children) == 0);
  }
  // The document was written back when the last node went; it must read again, with the mark.
  Storage again;
  Check(factory->OpenDocument(stream.get(), oru::kXmlDocumentReadOnly, again.put()) == 0);
  uint32_t children = 0;
  Check(again->GetChildCount(&children) == 0 && children == root_children);
  oru::Variant mark(uint32_t{0});
  Check(again->ReadValue("fuzz-mark", &mark, 0) == 0 && *mark.Get<uint32_t>() == 0xf00d);
  return 0;
}
