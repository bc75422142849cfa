// character_references.cpp - decoding and checking the references of a value.

#include "stand_ins/service_module/xml/character_references.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace stand_in::service_module {
namespace {

// Decoding jumps from one "&" to the next, tries a numeric reference or one of five names, and
// builds new text only once something was recognised. It is a single pass whose output is not
// scanned again, so "&amp;lt;" becomes "&lt;" and not "<". The caller's outputs are written only
// for their own outcome: the decoded text on success, the offset on refusal.
constexpr uint32_t kLastCodePoint = 0x10FFFF;
// Above every code point, so that a long run of digits cannot wrap into an allowed one.
constexpr uint32_t kTooLarge = kLastCodePoint + 1;

struct Entity {
  std::string_view name;  // between "&" and ";"
  char value;
};
constexpr Entity kEntities[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
};

int DigitValue(char c, uint32_t base) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code that passed IsAllowed; surrogates are not caught here. Shifts bind tighter than &
// and |, so 0x20AC gives 0xE0|0x2, 0x80|0x02 and 0x80|0x2C, the bytes E2 82 AC.
void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | code >> 6));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | code >> 12));
    out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | code >> 18));
    out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// A character reference at text[0] == '&', text[1] == '#': its length up to and with ";" and
// its code point (kTooLarge for anything beyond the last one), or 0 when it is none.
std::size_t ParseCharacterReference(std::string_view text, uint32_t* code) noexcept {
  std::size_t i = 2;
  uint32_t base = 10;
  // Only a lower-case x selects hexadecimal; with "X" no decimal digit follows, so the text is not
  // a reference.
  if (i < text.size() && text[i] == 'x') {
    base = 16;
    ++i;
  }
  const std::size_t digits = i;
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) break;
    // Clamped at every digit, so the product stays far below 32 bits. Otherwise "&#4294967361;"
    // would wrap round to 65 and pass as "A".
    value = value >= kTooLarge ? kTooLarge : value * base + static_cast<uint32_t>(digit);
    if (value > kTooLarge) value = kTooLarge;
  }
  // Refuses "&#;", a run of digits that meets the end, and one ended by another character. The
  // size test must come before text[i] is read.
  if (i == digits || i == text.size() || text[i] != ';') return 0;
  *code = value;
  return i + 1;
}

bool IsAllowed(uint32_t code) noexcept {
  return code != 0 && (code < 0xD800 || code > 0xDFFF) && code <= kLastCodePoint;
}

}  // namespace

ReferenceOutcome DecodeReferences(std::string_view raw, std::string* decoded, std::size_t* offset) {
  const void* first = std::memchr(raw.data(), '&', raw.size());
  if (!first) return ReferenceOutcome::kNone;
  bool changed = false;
  std::string out;
  std::size_t copied = 0;  // raw[0, copied) is in out
  for (std::size_t at = static_cast<const char*>(first) - raw.data(); at < raw.size();) {
    const std::string_view rest = raw.substr(at);
    std::size_t length = 0;
    uint32_t code = 0;
    char entity = 0;
    if (rest.size() > 1 && rest[1] == '#') {
      length = ParseCharacterReference(rest, &code);
      // Only a complete reference can be refused; a length of 0 means plain text, whatever its
      // digits say.
      if (length && !IsAllowed(code)) {
        *offset = at;
        return ReferenceOutcome::kRefused;
      }
    } else {
      for (const Entity& e : kEntities) {
        // The 2 counts "&" and ";", so "&lt;" needs 4 characters; the size test keeps the index of
        // ";" inside the text.
        if (rest.size() >= e.name.size() + 2 && rest.substr(1, e.name.size()) == e.name &&
            rest[e.name.size() + 1] == ';') {
          length = e.name.size() + 2;
          entity = e.value;
          break;
        }
      }
    }
    if (length) {
      // For "a&lt;b" this copies "a", then "<" follows, and both positions move to 5; the tail "b"
      // is added after the loop.
      out.append(raw.data() + copied, at - copied);
      if (entity) {
        out.push_back(entity);
      } else {
        AppendUtf8(code, &out);
      }
      at += length;
      copied = at;
      changed = true;
    } else {
      // Steps past this "&" so the search moves on. The copied mark stays, so the character goes
      // out with the next stretch.
      ++at;
    }
    const void* next = std::memchr(raw.data() + at, '&', raw.size() - at);
    if (!next) break;
    at = static_cast<const char*>(next) - raw.data();
  }
  // Ampersands were found but none began a reference, so the raw text is the value.
  if (!changed) return ReferenceOutcome::kNone;
  out.append(raw.data() + copied, raw.size() - copied);
  *decoded = std::move(out);
  return ReferenceOutcome::kDecoded;
}

}  // namespace stand_in::service_module
