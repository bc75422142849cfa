// extract_method_name.cpp - cutting the qualified name out of a signature text.

#include "helpers/common/extract_method_name.h"

namespace tarvik::helpers {

// Cuts method names out of signature texts by looking for punctuation, without parsing the
// declaration. ExtractMethodNameView and SkipReturnType point into the caller's text, which must
// outlive their results; ExtractMethodName makes a copy.
std::string_view ExtractMethodNameView(std::string_view signature) noexcept {
  const auto colon = signature.find(':');
  if (colon == std::string_view::npos) return signature;
  const auto blank = signature.rfind(' ', colon);
  // A blank that opens the text starts the name with it.
  const std::size_t start = blank == std::string_view::npos || blank == 0 ? 0 : blank + 1;
  const auto paren = signature.find('(', colon);
  const std::size_t end = paren == std::string_view::npos ? signature.size() : paren;
  if (end <= start) return {};
  // For "int ns::A::F(int)" the colon is at 6, the blank at 3 and the parenthesis at 12, so
  // characters 4 to 11 give "ns::A::F".
  return signature.substr(start, end - start);
}

const char* SkipReturnType(const char* signature) noexcept {
  if (!signature) return signature;
  constexpr std::string_view kAnonymous = "(anonymous namespace)";
  const char* start = signature;
  int depth = 0;  // of template arguments
  for (const char* at = signature; *at; ++at) {
    switch (*at) {
      case '<':
        ++depth;
        break;
      case '>':
        if (depth > 0) --depth;
        break;
      case ' ':
        // Blanks inside template arguments don't count, so "std::map<int, int> ns::F()" yields
        // "ns::F()".
        if (depth == 0) start = at + 1;
        break;
      case '(':
        if (std::string_view(at).starts_with(kAnonymous)) {
          // This marker holds a parenthesis and a blank that would cut the name short; one less is
          // skipped because the loop advances too.
          at += kAnonymous.size() - 1;
          break;
        }
        if (depth == 0) return start;
        break;
      default:
        break;
    }
  }
  return signature;
}

oru::types::basic_string_t<char> ExtractMethodName(const char* signature) {
  const std::string_view name = ExtractMethodNameView(signature ? signature : "");
  return oru::types::basic_string_t<char>(name.data(), name.size());
}

}  // namespace tarvik::helpers
