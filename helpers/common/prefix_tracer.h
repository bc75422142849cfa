// prefix_tracer.h - tarvik::helpers::PrefixTracer, a tracer that puts a fixed prefix in front of
// every record of an inner tracer.
//
// BeginRecord asks the inner tracer for the prefix's length more than its caller asked for and
// hands out the buffer behind those bytes, also when it enlarges a record (level 1000), so the
// bytes in front stay reserved in every buffer. CommitRecord writes the prefix into them (the
// buffer may have moved while it grew) and commits prefix and text to the inner tracer. A
// buffer is handed out only when the inner tracer answered 0 with a buffer; on any other answer
// the caller's buffer stays as it was (null for a new record) and the answer is passed on.
// Interface cast: id 0 and oru::ITracer.
// Thread safety: after construction its state is only read; any thread may write records, as
// far as the inner tracer takes concurrent records.
// Ownership: a counted object (count 0 until its creator's first AddRef) holding one reference
// to the inner tracer, released when the last user releases it.

#pragma once

#include <cstdint>

#include "oru/iservice_locator.h"
#include "oru/itracer.h"
#include "oru/objptr.h"
#include "oru/simple_object_base.h"
#include "oru/types/basic_string.h"

namespace tarvik::helpers {

class PrefixTracer final : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::ITracer> {
 public:
  PrefixTracer(oru::ITracer* inner, oru::types::string_t prefix);
  // Over the locator's tracer; throws oru::SystemException "Can't get interface" without one.
  PrefixTracer(oru::IServiceLocator* locator, oru::types::string_t prefix);

  oru::ResultCode BeginRecord(uint32_t level, char** buffer, uint32_t size) noexcept override;
  oru::ResultCode CommitRecord(char* buffer, uint32_t length) noexcept override;

  oru::ITracer* GetInnerTracer() const noexcept { return inner_.get(); }
  const oru::types::string_t& GetPrefix() const noexcept { return prefix_; }

 private:
  oru::objptr_t<oru::ITracer> inner_;
  oru::types::string_t prefix_;
};

}  // namespace tarvik::helpers
