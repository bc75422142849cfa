// document_check.cpp - the checks of a document's text and of its parsed tree.

#include "stand_ins/service_module/xml/document_check.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "stand_ins/service_module/xml/character_references.h"

namespace stand_in::service_module {
namespace {

// Up to this many attributes the names are compared pair by pair; beyond, they are sorted.
constexpr std::size_t kPairwiseNames = 16;

class TreeCheck final : public pugi::xml_tree_walker {
 public:
  TreeCheck(std::string_view text, bool references, XmlReadFailure* failure)
      : text_(text), references_(references), failure_(failure) {}

  bool Run(const pugi::xml_document& document);
  bool for_each(pugi::xml_node& node) override;

 private:
  bool Fail(std::size_t offset, const char* message) {
    failed_ = true;
    failure_->message = message;
    failure_->offset = offset;
    return false;
  }
  bool FailAt(pugi::xml_node node, const char* message) {
    return Fail(node ? MarkupOffset(node) : text_.size(), message);
  }
  bool InText(const char* value) const noexcept {
    const std::less_equal<const char*> at_most;
    return at_most(text_.data(), value) && at_most(value, text_.data() + text_.size());
  }
  // The "<" that begins a node's markup. The parser may have overwritten it with a terminator.
  std::size_t MarkupOffset(pugi::xml_node node) const noexcept;

  bool CheckNode(pugi::xml_node node, pugi::xml_node_type type);
  bool CheckElement(pugi::xml_node element);
  static bool PairwiseUnique(const char* const* names, std::size_t n) noexcept;
  bool SortedUnique();  // over names_
  // Expands the references of a value; `item` is an attribute or a text node.
  template <class Item>
  bool Expand(Item item, std::size_t fallback);

  const std::string_view text_;
  const bool references_;
  bool walking_ = false;  // below the root, where depth() counts
  XmlReadFailure* const failure_;
  std::vector<const char*> names_;  // of an element of many attributes
  std::string decoded_;
  bool failed_ = false;
  // Nothing is thrown through pugixml's walk: it is stopped and the failure thrown after it.
  bool out_of_memory_ = false;
};

std::size_t TreeCheck::MarkupOffset(pugi::xml_node node) const noexcept {
  const ptrdiff_t offset = node.offset_debug();
  if (offset < 0) return 0;
  std::size_t i = static_cast<std::size_t>(offset);
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return i;
  if (node.type() == pugi::node_element) return i > 0 ? i - 1 : 0;  // "<" right before the name
  // Declarations and the DOCTYPE: back over their keyword to the "<" (or its terminator).
  while (i > 0 && text_[i] != '<' && text_[i] != '\0') --i;
  return i;
}

bool TreeCheck::Run(const pugi::xml_document& document) {
  bool first = true;
  pugi::xml_node root;
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
    switch (node.type()) {
      case pugi::node_element:
        if (root) return FailAt(node, "More than one root element");
        root = node;
        break;
      case pugi::node_declaration:
        if (!first) return FailAt(node, "XML declaration not at the start of the document");
        break;
      case pugi::node_doctype:
        return FailAt(node, "DOCTYPE declarations are not allowed");
      case pugi::node_pcdata:
      case pugi::node_cdata:
        return FailAt(node, "Text outside the root element");
      default:  // comments and processing instructions
        break;
    }
    first = false;
  }
  if (!root) return FailAt(pugi::xml_node(), "No document element found");

  // Every node below the root, in document order. pugixml walks (without recursion) and calls
  // back once per node: fewer calls into the library than a walk of our own.
  if (CheckNode(root, pugi::node_element)) {
    walking_ = true;
    root.traverse(*this);
  }
  if (out_of_memory_) throw std::bad_alloc();
  return !failed_;
}

bool TreeCheck::for_each(pugi::xml_node& node) {
  try {
    return CheckNode(node, node.type());
  } catch (const std::bad_alloc&) {
    out_of_memory_ = true;
    return false;
  }
}

bool TreeCheck::CheckNode(pugi::xml_node node, pugi::xml_node_type type) {
  switch (type) {
    case pugi::node_element:
      // The walk's depth counts from the root's children; asked only where it matters.
      if (walking_ && static_cast<uint32_t>(depth()) + 2 > kMaxDepth) {
        return FailAt(node, "Elements nested too deeply");
      }
      return CheckElement(node);
    case pugi::node_pcdata:
      return !references_ || Expand(node, MarkupOffset(node));
    case pugi::node_declaration:
      return FailAt(node, "XML declaration not at the start of the document");
    case pugi::node_doctype:
      return FailAt(node, "DOCTYPE declarations are not allowed");
    default:
      return true;
  }
}

bool TreeCheck::CheckElement(pugi::xml_node element) {
  // The names go into a local table, of the stack while there are few.
  const char* few[kPairwiseNames];
  std::size_t n = 0;
  names_.clear();
  // Every attribute has a name; the empty name of the null handle ends the list.
  for (pugi::xml_attribute a = element.first_attribute();; a = a.next_attribute()) {
    const char* name = a.name();
    if (!*name) break;
    if (n < kPairwiseNames) {
      few[n] = name;
    } else {
      if (n == kPairwiseNames) names_.assign(few, few + n);
      names_.push_back(name);
    }
    ++n;
    if (references_ && !Expand(a, MarkupOffset(element))) return false;
  }
  const bool unique = n <= kPairwiseNames ? PairwiseUnique(few, n) : SortedUnique();
  return unique || FailAt(element, "Duplicate attribute");
}

bool TreeCheck::PairwiseUnique(const char* const* names, std::size_t n) noexcept {
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const char* name = names[i];
    for (std::size_t j = i + 1; j < n; ++j) {
      if (names[j][0] == name[0] && std::strcmp(names[j], name) == 0) return false;
    }
  }
  return true;
}

bool TreeCheck::SortedUnique() {
  const auto before = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
  std::sort(names_.begin(), names_.end(), before);
  const auto same = [](const char* a, const char* b) { return std::strcmp(a, b) == 0; };
  return std::adjacent_find(names_.begin(), names_.end(), same) == names_.end();
}

template <class Item>
bool TreeCheck::Expand(Item item, std::size_t fallback) {
  const char* raw = item.value();
  std::size_t at = 0;
  switch (DecodeReferences(raw, &decoded_, &at)) {
    case ReferenceOutcome::kNone:
      return true;
    case ReferenceOutcome::kRefused:
      return Fail(InText(raw) ? static_cast<std::size_t>(raw - text_.data()) + at : fallback,
                  "Reference to a character that XML does not allow");
    case ReferenceOutcome::kDecoded:
      break;
  }
  // Emptied first, so that the expanded text is stored apart and the read text keeps its bytes.
  if (!item.set_value("") || !item.set_value(decoded_.data(), decoded_.size())) {
    out_of_memory_ = true;
    return false;
  }
  return true;
}

}  // namespace

bool CheckText(std::string_view text, XmlReadFailure* failure) {
  const auto fail = [&](std::size_t offset, const char* message) {
    failure->message = message;
    failure->offset = offset;
    return false;
  };
  const auto starts = [&](std::string_view prefix) { return text.substr(0, 2) == prefix; };
  using namespace std::string_view_literals;
  if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv) || starts("<\0"sv) || starts("\0<"sv)) {
    return fail(0, "The document is UTF-16; only UTF-8 documents are read");
  }
  if (const void* zero = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size())) {
    return fail(static_cast<const char*>(zero) - text.data(), "NUL character in the document");
  }
  return true;
}

bool CheckTree(const pugi::xml_document& document, std::string_view text, bool references,
               XmlReadFailure* failure) {
  return TreeCheck(text, references, failure).Run(document);
}

}  // namespace stand_in::service_module
