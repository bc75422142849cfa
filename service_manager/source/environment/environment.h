// environment.h - Environment, which expands %name% variables in texts, paths above all.
//
// The host creates it, gives it its variables (IEnvironmentConstruct::Init) and then expands
// texts (oru::IEnvironment). Init appends the system folder as "sysdir" and "systemdir" and the
// 32-bit system folder as "sysdirwow64" after the host's variables; a folder that the system
// cannot tell is traced at level 500 and left out (this system has no 32-bit folder). Names
// match without regard to the case of A to Z, the first match of the list winning.
// An expansion replaces each %name% of a listed variable by its value, itself expanded in turn
// up to a nesting of kMaxNesting values (deeper, as for a value that refers to itself, fails
// with 0x80000046); a "%" without a closing one fails with 0x80000046 ("delimiter bad
// parity"). When some names were not listed, the result goes to the system's expansion of the
// process environment, and the answer is 1 when a "%" is still left.
//
// Built as oru::Object<Environment, oru::LocatorObjectFactory> (class id 0x1bbc01e1): allocator
// and tracer from the creating locator; failures are traced on that tracer and returned.
// Thread safety: no lock. Init runs before the object is shared; expansions only read the list
// and may then run on several threads at once.

#pragma once

#include <cstdint>
#include <string_view>

#include "oru/ienvironment.h"
#include "oru/interface_list.h"
#include "oru/service_strategy.h"
#include "tarvik/environment/ienvironment_construct.h"

namespace tarvik::environment {

class Environment : public IEnvironmentConstruct,
                    public oru::IEnvironment,
                    public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IEnvironmentConstruct, oru::IEnvironment>;

  // How many values may be expanded inside one another.
  static constexpr uint32_t kMaxNesting = 32;

  explicit Environment(oru::IServiceLocator* locator);
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  oru::ResultCode Init(const EnvironmentVariables& variables) override;
  oru::ResultCode ExpandEnvironmentVars(const char16_t* text, oru::types::wstring_t* out) override;

 protected:
  ~Environment() = default;

 private:
  // Appends the system folders that the system can tell to variables_.
  void ProcessSpecialVariables();
  // Appends the expansion of the range to result; the number of names that are not listed (kept
  // as %name%). depth counts the values being expanded around this range.
  uint32_t ExpandVariables(std::u16string_view range, oru::types::wstring_t& result,
                           uint32_t depth) const;
  // The first listed variable of that name, or null.
  const EnvironmentVariable* FindVariable(std::u16string_view name) const noexcept;

  EnvironmentVariables variables_;
};

}  // namespace tarvik::environment
