// character_references_test.cpp - which references of a value are expanded, kept or refused.

#include "stand_ins/service_module/xml/character_references.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using stand_in::service_module::DecodeReferences;
using stand_in::service_module::ReferenceOutcome;

struct Case {
  const char* raw;
  ReferenceOutcome outcome;
  const char* value;   // the decoded value, or the raw one when nothing changed
  std::size_t offset;  // of the refused reference
};

constexpr Case kCases[] = {
    {"plain", ReferenceOutcome::kNone, "plain", 0},
    {"a &amp; b &lt;&gt;&quot;&apos;", ReferenceOutcome::kDecoded, "a & b <>\"'", 0},
    {"&#65;&#x42;&#x63;&#X44;", ReferenceOutcome::kDecoded, "ABc&#X44;", 0},
    {"&#xE9;&#x20AC;&#x1F600;", ReferenceOutcome::kDecoded, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     0},
    {"&#x10FFFF;", ReferenceOutcome::kDecoded, "\xF4\x8F\xBF\xBF", 0},
    // What is no reference stays text as it stands.
    {"& &x; &amp &#; &#x; &#65 &#6a;", ReferenceOutcome::kNone, "& &x; &amp &#; &#x; &#65 &#6a;",
     0},
    {"&#9;&unknown;", ReferenceOutcome::kDecoded, "\t&unknown;", 0},
    // References to characters that XML does not allow.
    {"x&#0;y", ReferenceOutcome::kRefused, "", 1},
    {"&amp;&#x0;", ReferenceOutcome::kRefused, "", 5},
    {"&#xD800;", ReferenceOutcome::kRefused, "", 0},
    {"ok &#xDFFF;", ReferenceOutcome::kRefused, "", 3},
    {"&#x110000;", ReferenceOutcome::kRefused, "", 0},
    {"&#1114112;", ReferenceOutcome::kRefused, "", 0},
    // Digits that would wrap a 32-bit number back into an allowed character.
    {"&#x100000041;", ReferenceOutcome::kRefused, "", 0},
    {"&#4294967361;", ReferenceOutcome::kRefused, "", 0},
};

TEST(CharacterReferences, Table) {
  for (const Case& c : kCases) {
    std::string decoded = "untouched";
    std::size_t offset = 99;
    const ReferenceOutcome outcome = DecodeReferences(c.raw, &decoded, &offset);
    EXPECT_EQ(outcome, c.outcome) << c.raw;
    switch (c.outcome) {
      case ReferenceOutcome::kDecoded:
        EXPECT_EQ(decoded, c.value) << c.raw;
        break;
      case ReferenceOutcome::kNone:
        EXPECT_EQ(decoded, "untouched") << c.raw;
        break;
      case ReferenceOutcome::kRefused:
        EXPECT_EQ(offset, c.offset) << c.raw;
        break;
    }
  }
}

}  // namespace
