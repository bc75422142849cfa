// exception.h - the program's exception family: result-code exceptions with structured details.
//
// Every member derives from ExceptionBase<itself> (an oru::ResultCodeException) and describes
// itself in one form: a double quote, the message, a double quote and a blank, the member's
// detail text, ": ", and the result text of its code ("failed, Not found (0x8000004c)"). A
// member is built from its message, its detail fields and optionally its code (0x8000004b,
// "Unspecified error", when none is given); the throw site records its file and line (see
// ORU_THROW) and may set the code later. The detail texts:
//   Exception                (none)
//   InterfaceError           {iid:0x........}
//   ComponentError           {clsid:0x........}
//   ServiceError             {service 'name'} or {service 'name', {servicekey:0x........}}
//   SerializableObjectError  {serid:0x........}
//   NamedObjectError         'name'
//   GetInterfaceError        GetInterface({iid:0x........}) or with ", {servicekey:0x........}"
//   TaskError                {task 'name'}
//   TaskSessionError         {session 12}
// A member of another component derives from ExceptionBase<itself> too, names kWhat and
// defines WriteDetails(string_type& text) const, which appends its detail text.
// Thread safety: an exception belongs to the thread that throws and handles it.

#pragma once

#include <cstdint>

#include "oru/exceptions.h"
#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "oru/result.h"
#include "oru/types/basic_string.h"

namespace tarvik::helpers {

// Detail texts that several members share, appended to a description being built.
// "{service '" + name + "'", then ", {servicekey:0x........}" when the key is not 0, then "}".
void AppendServiceId(oru::types::wstring_t& text, const oru::types::wstring_t& name,
                     oru::service_key_t key);
// The opening text, "0x" and the value in eight lower-case hexadecimal digits, "}".
void AppendTaggedHex32(oru::types::wstring_t& text, const char16_t* opening, uint32_t value);

namespace detail {
// The family's description around the details: a double quote, the message, a double quote and
// a blank (bound to the message's allocator); then ": " and the result text of the code.
oru::types::wstring_t OpenDescription(const oru::ResultCodeException& exception);
void CloseDescription(oru::types::wstring_t& text, oru::ResultCode code);
}  // namespace detail

template <class Self>
class ORU_VISIBLE ExceptionBase : public oru::ExceptionBase<Self, oru::ResultCodeException> {
  using Base = oru::ExceptionBase<Self, oru::ResultCodeException>;

 public:
  using string_type = oru::Exception::string_type;

  explicit ExceptionBase(string_type message, oru::ResultCode code = oru::kResultUnspecifiedError)
      : Base(std::move(message), code) {}

  [[nodiscard]] string_type GetDescription() const override;
};

class ORU_VISIBLE Exception : public ExceptionBase<Exception> {
 public:
  static constexpr char kWhat[] = "Exception";
  explicit Exception(string_type message, oru::ResultCode code = oru::kResultUnspecifiedError)
      : ExceptionBase(std::move(message), code) {}
  void WriteDetails(string_type&) const {}
};

class ORU_VISIBLE InterfaceError : public ExceptionBase<InterfaceError> {
 public:
  static constexpr char kWhat[] = "InterfaceError";
  InterfaceError(string_type message, oru::iid_t iid,
                 oru::ResultCode code = oru::kResultUnspecifiedError)
      : ExceptionBase(std::move(message), code), iid_(iid) {}
  oru::iid_t GetInterfaceId() const noexcept { return iid_; }
  void WriteDetails(string_type& text) const;

 private:
  oru::iid_t iid_;
};

class ORU_VISIBLE ComponentError : public ExceptionBase<ComponentError> {
 public:
  static constexpr char kWhat[] = "ComponentError";
  ComponentError(string_type message, oru::clsid_t clsid,
                 oru::ResultCode code = oru::kResultUnspecifiedError)
      : ExceptionBase(std::move(message), code), clsid_(clsid) {}
  oru::clsid_t GetClassId() const noexcept { return clsid_; }
  void WriteDetails(string_type& text) const;

 private:
  oru::clsid_t clsid_;
};

class ORU_VISIBLE ServiceError : public ExceptionBase<ServiceError> {
 public:
  static constexpr char kWhat[] = "ServiceError";
  // The name is copied with its allocator.
  ServiceError(string_type message, oru::service_key_t key, const string_type& name,
               oru::ResultCode code = oru::kResultUnspecifiedError)
      : ExceptionBase(std::move(message), code), key_(key), name_(name) {}
  oru::service_key_t GetServiceKey() const noexcept { return key_; }
  const string_type& GetServiceName() const noexcept { return name_; }
  void WriteDetails(string_type& text) const;

 private:
  oru::service_key_t key_;
  string_type name_;
};

class ORU_VISIBLE SerializableObjectError : public ExceptionBase<SerializableObjectError> {
 public:
  static constexpr char kWhat[] = "SerializableObjectError";
  SerializableObjectError(string_type message, uint32_t serid,
                          oru::ResultCode code = oru::kResultUnspecifiedError)
      : ExceptionBase(std::move(message), code), serid_(serid) {}
  uint32_t GetSerId() const noexcept { return serid_; }
  void WriteDetails(string_type& text) const;

 private:
  uint32_t serid_;
};

class ORU_VISIBLE NamedObjectError : public ExceptionBase<NamedObjectError> {
 public:
  static constexpr char kWhat[] = "NamedObjectError";
  // The name is copied with its allocator.
  NamedObjectError(string_type message, const string_type& name,
                   oru::ResultCode code = oru::kResultUnspecifiedError)
      : ExceptionBase(std::move(message), code), name_(name) {}
  const string_type& GetObjectName() const noexcept { return name_; }
  void WriteDetails(string_type& text) const;

 private:
  string_type name_;
};

// A failed locator request; built with an empty message.
class ORU_VISIBLE GetInterfaceError : public ExceptionBase<GetInterfaceError> {
 public:
  static constexpr char kWhat[] = "GetInterfaceError";
  explicit GetInterfaceError(oru::iid_t iid, oru::service_key_t key = 0,
                             oru::ResultCode code = oru::kResultUnspecifiedError)
      : ExceptionBase(string_type(), code), iid_(iid), key_(key) {}
  GetInterfaceError(const GetInterfaceError&) = default;
  GetInterfaceError& operator=(const GetInterfaceError&) = delete;
  oru::iid_t GetInterfaceId() const noexcept { return iid_; }
  oru::service_key_t GetServiceKey() const noexcept { return key_; }
  void WriteDetails(string_type& text) const;

 private:
  oru::iid_t iid_;
  oru::service_key_t key_;
};

class ORU_VISIBLE TaskError : public ExceptionBase<TaskError> {
 public:
  static constexpr char kWhat[] = "TaskError";
  // The name is copied with its allocator.
  TaskError(string_type message, const string_type& task_name,
            oru::ResultCode code = oru::kResultUnspecifiedError)
      : ExceptionBase(std::move(message), code), task_name_(task_name) {}
  // An empty message.
  explicit TaskError(const string_type& task_name)
      : ExceptionBase(string_type()), task_name_(task_name) {}
  // Copies the oru::Exception part (the nested exception cloned), the code and the task name.
  TaskError(const TaskError&) = default;
  const string_type& GetTaskName() const noexcept { return task_name_; }
  void WriteDetails(string_type& text) const;

 private:
  string_type task_name_;
};

class ORU_VISIBLE TaskSessionError : public ExceptionBase<TaskSessionError> {
 public:
  static constexpr char kWhat[] = "TaskSessionError";
  TaskSessionError(string_type message, uint32_t session_id,
                   oru::ResultCode code = oru::kResultUnspecifiedError)
      : ExceptionBase(std::move(message), code), session_id_(session_id) {}
  uint32_t GetSessionId() const noexcept { return session_id_; }
  void WriteDetails(string_type& text) const;

 private:
  uint32_t session_id_;
};

template <class Self>
typename ExceptionBase<Self>::string_type ExceptionBase<Self>::GetDescription() const {
  string_type text = detail::OpenDescription(*this);
  static_cast<const Self&>(*this).WriteDetails(text);
  detail::CloseDescription(text, this->GetResultCode());
  return text;
}

}  // namespace tarvik::helpers
