// The environment: its special variables, the expansion table, the hand-over to the process
// environment, and its faces.

#include "service_manager/source/environment/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "platform/system_folders.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"

namespace oru_test {
namespace {

using tarvik::environment::Environment;
using tarvik::environment::EnvironmentVariable;
using tarvik::environment::EnvironmentVariables;
using tarvik::environment::IEnvironmentConstruct;

// Start of the warnings that Init traces for special variables it cannot fill in.
constexpr char kSpecials[] = "tarvik::environment::Environment::ProcessSpecialVariables";
// Placed in the output before each expansion, which tells an output that was not written from one
// that was written empty.
constexpr char16_t kUntouched[] = u"untouched";

// Holds one environment through two interfaces: construct_ takes the list of variables and
// environment_ expands texts with it. Warnings, progress and errors end up in tracer_, where the
// tests read them back.
class EnvironmentTest : public ::testing::Test {
 protected:
  EnvironmentTest() {
    // One name is defined in the process but not in the list given to Init, the other in neither.
    // They show the fallback to the process environment and what happens when that fails too.
    setenv("ORU_TEST_PROCESS", "from the process", 1);
    unsetenv("ORU_TEST_UNDEFINED");
    EXPECT_EQ(oru::LocatorObjectFactory::CreateInstance<Environment>(&locator_, construct_.put()),
              0);
    EXPECT_EQ(construct_->QueryInterface(oru::IEnvironment::kIid, environment_.put_void()), 0);
  }
  ~EnvironmentTest() override { unsetenv("ORU_TEST_PROCESS"); }

  // Can be called again in the same test; the new list then takes the place of the old one.
  oru::ResultCode Init(std::vector<std::pair<const char16_t*, std::u16string>> variables) {
    EnvironmentVariables list;
    for (const auto& [name, value] : variables) {
      list.push_back(EnvironmentVariable{name, oru::types::wstring_t(value.c_str())});
    }
    return construct_->Init(list);
  }

  struct Expansion {
    oru::ResultCode answer;
    std::u16string out;
  };
  Expansion Expand(const char16_t* text) {
    oru::types::wstring_t out(kUntouched);
    const oru::ResultCode answer = environment_->ExpandEnvironmentVars(text, &out);
    return {answer, std::u16string(out.data(), out.size())};
  }

  // The allocator and the tracer stand before the locator, which keeps their addresses. The two
  // pointers come last, so the object is released while all three still exist.
  stand_in::host::CountingAllocator allocator_;
  stand_in::host::Tracer tracer_;
  stand_in::host::ServiceLocator locator_{&allocator_, &tracer_};
  oru::objptr_t<IEnvironmentConstruct> construct_;
  oru::objptr_t<oru::IEnvironment> environment_;
};

TEST_F(EnvironmentTest, ExpansionTable) {
  // Makes the result far longer than the text it came from, so that what follows the value, a
  // known name or an unknown one, has to be added at the right place in a grown output.
  const std::u16string long_value(1100, u'x');
  // A chain of values nested as deep as allowed, and one step deeper.
  std::vector<std::pair<const char16_t*, std::u16string>> variables = {
      {u"a", u"A"},           {u"b", u"B"},         {u"outer", u"<%a%|%B%>"}, {u"long", long_value},
      {u"self", u"[%self%]"}, {u"ping", u"%pong%"}, {u"pong", u"%ping%"},     {u"odd", u"50%"},
  };
  // Each name leads to the next. Starting at d1, the 32 values of d1 to d32 lie inside one
  // another, which is accepted; starting at d0 there are 33, which is refused.
  static const char16_t* const kDeep[] = {
      u"d0",  u"d1",  u"d2",  u"d3",  u"d4",  u"d5",  u"d6",  u"d7",  u"d8",  u"d9",  u"d10",
      u"d11", u"d12", u"d13", u"d14", u"d15", u"d16", u"d17", u"d18", u"d19", u"d20", u"d21",
      u"d22", u"d23", u"d24", u"d25", u"d26", u"d27", u"d28", u"d29", u"d30", u"d31", u"d32"};
  // Ends one short of the last name, since each value needs a successor: d31 gets "%d32%", and d32
  // closes the chain with plain text.
  for (size_t i = 0; i + 1 < std::size(kDeep); ++i) {
    variables.emplace_back(kDeep[i], u"%" + std::u16string(kDeep[i + 1]) + u"%");
  }
  variables.emplace_back(kDeep[std::size(kDeep) - 1], u"bottom");
  ASSERT_EQ(Init(variables), 0);

  struct Case {
    const char16_t* text;
    // 0 means that every name was replaced. 1 means that an unknown name was left as it stood
    // while the rest was still expanded: "%unknown%%b%" gives "%unknown%B". With an error code the
    // output keeps its former text.
    oru::ResultCode answer;
    std::u16string out;
  };
  // Percent signs have to come in pairs: "%a% 100%" has three and is refused, and so is a value
  // with a single one. "%%" is no escape for a percent sign but an unknown name, so it stays and
  // the answer is 1. Values that lead back to themselves, directly or through another, are refused
  // rather than expanded without end.
  const Case cases[] = {
      {u"%SYSDIR%\\drivers", 0, u"/usr/lib\\drivers"},  // A to Z compare without case
      {u"%systemdir%", 0, u"/usr/lib"},
      {u"no variables at all", 0, u"no variables at all"},
      {u"", 0, u""},
      {u"%a%%b%", 0, u"AB"},
      {u"%a%%ORU_TEST_PROCESS%", 0, u"Afrom the process"},  // unlisted: the process's
      {u"%unknown%%b%", 1, u"%unknown%B"},
      {u"%ORU_TEST_UNDEFINED%", 1, u"%ORU_TEST_UNDEFINED%"},
      {u"%", oru::kResultInvalidArgument, kUntouched},
      {u"%a% 100%", oru::kResultInvalidArgument, kUntouched},
      {u"%odd%", oru::kResultInvalidArgument, kUntouched},  // in a value as well
      {u"%%", 1, u"%%"},
      {u"%outer%", 0, u"<A|B>"},
      {u"%long%%ORU_TEST_PROCESS%", 0, long_value + u"from the process"},
      {u"%long%%ORU_TEST_UNDEFINED%", 1, long_value + u"%ORU_TEST_UNDEFINED%"},
      {u"%self%", oru::kResultInvalidArgument, kUntouched},
      {u"%ping%", oru::kResultInvalidArgument, kUntouched},
      {u"%d1%", 0, u"bottom"},  // 32 values inside one another
      {u"%d0%", oru::kResultInvalidArgument, kUntouched},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Expansion got = Expand(cases[i].text);
    EXPECT_EQ(got.answer, cases[i].answer) << "case " << i;
    EXPECT_EQ(got.out, cases[i].out) << "case " << i;
  }
}

TEST_F(EnvironmentTest, TheSystemFoldersComeAfterTheHostsVariablesAndTheMissingOneIsTraced) {
  // Spelled in another case than the special variable, yet it counts as the same name.
  ASSERT_EQ(Init({{u"SysDir", u"/host/choice"}}), 0);
  EXPECT_EQ(Expand(u"%sysdir%").out, u"/host/choice") << "the host's variable wins";
  EXPECT_EQ(Expand(u"%systemdir%").out, u"/usr/lib");
  EXPECT_EQ(Expand(u"%sysdirwow64%").answer, 1) << "no 32-bit folder on this system";
  EXPECT_EQ(tracer_.Texts(oru::kTraceWarning),
            std::vector<std::string>{std::string(kSpecials) +
                                     " can't expand 'sysdirWOW64'. system error: 120"});

  // Init again replaces the list and appends the specials once more.
  tracer_.Clear();
  // The folders are looked up during Init, so the simulation has to cover just that call. It is
  // switched off before the answer is checked, because a failing ASSERT leaves the test and would
  // carry it over into later ones.
  platform::SimulateMissingSystemDirectory(true);
  const oru::ResultCode again = Init({});
  platform::SimulateMissingSystemDirectory(false);
  ASSERT_EQ(again, 0);
  // The host's own SysDir went with the old list and the special one could not be added, so the
  // name is now unknown and stays in the text.
  EXPECT_EQ(Expand(u"%sysdir%").out, u"%sysdir%");
  EXPECT_EQ(Expand(u"%systemdir%").out, u"%systemdir%");
  EXPECT_EQ(tracer_.Texts(oru::kTraceWarning),
            (std::vector<std::string>{
                std::string(kSpecials) +
                    " can't expand 'sysdir' and 'systemdir' by call GetSystemDirectory(). system "
                    "error: 3",
                std::string(kSpecials) + " can't expand 'sysdirWOW64'. system error: 120"}));
}

TEST_F(EnvironmentTest, EachExpansionIsTracedAndFailuresAreResultCodes) {
  ASSERT_EQ(Init({{u"a", u"A"}}), 0);
  // Init has already traced its warning about the missing 32-bit folder; from here on the trace
  // belongs to the expansions.
  tracer_.Clear();
  EXPECT_EQ(Expand(u"%a%\\x").out, u"A\\x");
  EXPECT_EQ(tracer_.Texts(oru::kTraceProgress),
            std::vector<std::string>{"ExpandEnvironmentVars: '%a%\\x'"});

  EXPECT_EQ(Expand(u"%a").answer, oru::kResultInvalidArgument);
  const auto errors = tracer_.Texts(oru::kTraceError);
  ASSERT_EQ(errors.size(), 1u);
  // Compares only the start of the record. The place it names is looked for separately below, and
  // the number in brackets there is part of the expected text.
  EXPECT_EQ(errors[0].rfind("NamedObjectError - \"delimiter bad parity\" '%a': failed, ", 0), 0u)
      << errors[0];
  EXPECT_NE(errors[0].find("At source\\environment(132)"), std::string::npos) << errors[0];

  oru::types::wstring_t out;
  EXPECT_EQ(environment_->ExpandEnvironmentVars(nullptr, &out), oru::kResultInvalidArgument);
  EXPECT_EQ(environment_->ExpandEnvironmentVars(u"x", nullptr), oru::kResultInvalidArgument);
}

TEST_F(EnvironmentTest, TheTwoFacesAndNothingLeftWhenTheObjectGoes) {
  oru::objptr_t<oru::IObject> by_default;
  // Id 0 asks for the default interface, which is the one construct_ holds. The addresses are
  // compared as plain pointers because the two types differ.
  EXPECT_EQ(environment_->QueryInterface(0, by_default.put_void()), 0);
  EXPECT_EQ(static_cast<void*>(by_default.get()), static_cast<void*>(construct_.get()));
  // Any non-null address will do; it shows that a refused query sets the output to null.
  void* other = &allocator_;
  EXPECT_EQ(environment_->QueryInterface(0x7e57ffff, &other), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(other, nullptr);

  ASSERT_EQ(Init({{u"a variable name long enough", u"and a value long enough to allocate"}}), 0);
  // Each of the three pointers holds a reference, so the object goes with the last of them and has
  // to take its list of variables along for the count to reach 0.
  by_default.reset();
  construct_.reset();
  environment_.reset();
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
}

}  // namespace
}  // namespace oru_test
