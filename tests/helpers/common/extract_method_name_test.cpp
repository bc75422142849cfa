/*
 * Cuts the qualified method name out of a compiler's signature text. One helper finds the name
 * between the return type and the parameter list; the other only skips the return type and leaves
 * the rest. Signatures whose return type itself contains "::" need both, the skipping first.
 */
#include "helpers/common/extract_method_name.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik::helpers {
namespace {

// Shared by both tables: the text given and the text expected back.
struct Case {
  const char* signature;
  const char* name;
};

// The name starts after the last blank before the first "::" and ends at the next '('. In "int
// x::(y)" that is from the x up to the bracket, which gives "x::". Text without "::" comes back
// whole, even with brackets in it.
constexpr Case kNames[] = {
    {"int __cdecl tarvik::service_manager::SettingsFilter::RegisterFilter(struct "
     "tarvik::service_manager::ISettingsFilterCallback *)",
     "tarvik::service_manager::SettingsFilter::RegisterFilter"},
    {"int __thiscall tarvik::facade::TaskManager::GetTaskType(const class "
     "oru::types::basic_string_t<unsigned short> &,unsigned int *) const",
     "tarvik::facade::TaskManager::GetTaskType"},
    {"no colon here (at all)", "no colon here (at all)"},
    {"a::b::c", "a::b::c"},   // no blank before, no '(' after: whole
    {"void ns::f", "ns::f"},  // no '(': to the end
    {" a::f(int)", " a::f"},  // a blank that opens the text starts the name with it
    {"int x::(y)", "x::"},
    {"", ""},
};

TEST(ExtractMethodName, Table) {
  for (const auto& c : kNames) {
    EXPECT_EQ(ExtractMethodNameView(c.signature), c.name) << c.signature;
    const auto name = ExtractMethodName(c.signature);
    EXPECT_EQ(std::string(name.data(), name.size()), c.name) << c.signature;
  }
  // Null is accepted and gives an empty name.
  EXPECT_EQ(ExtractMethodName(nullptr).size(), 0u);
}

// The parameter list stays. Blanks inside angle, round or curly brackets do not separate: in
// "std::pair<int, int> a::B<x, y>::F(int)" the cut is after the closing bracket of the pair, not
// after its comma.
constexpr Case kSkipped[] = {
    {"virtual oru::ResultCode a::b::C::F(int*)", "a::b::C::F(int*)"},
    {"static int32_t a::b::C::G(T) [with T = int; int32_t = int]",
     "a::b::C::G(T) [with T = int; int32_t = int]"},
    {"a::b::C::D::D()", "a::b::C::D::D()"},
    {"void {anonymous}::f()", "{anonymous}::f()"},
    {"void (anonymous namespace)::f()", "(anonymous namespace)::f()"},
    {"std::pair<int, int> a::B<x, y>::F(int)", "a::B<x, y>::F(int)"},
    {"int __cdecl t::F(struct a::B *)", "t::F(struct a::B *)"},
    {"no parameter list", "no parameter list"},
};

TEST(SkipReturnType, Table) {
  for (const auto& c : kSkipped) EXPECT_STREQ(SkipReturnType(c.signature), c.name) << c.signature;
}

// Without the skip, the first "::" would be the one in oru::ResultCode, and the name would start
// there and include the return type.
TEST(SkipReturnType, ThenExtractMethodNameNamesTheMethodOfAGccSignature) {
  EXPECT_EQ(ExtractMethodNameView(SkipReturnType(
                "virtual oru::ResultCode tarvik::service_manager::SettingsFilter::RegisterFilter("
                "tarvik::service_manager::ISettingsFilterCallback*)")),
            "tarvik::service_manager::SettingsFilter::RegisterFilter");
  EXPECT_EQ(ExtractMethodNameView(SkipReturnType("int __cdecl a::B<int, char>::F(void)")),
            "a::B<int, char>::F");
}

}  // namespace
}  // namespace tarvik::helpers
