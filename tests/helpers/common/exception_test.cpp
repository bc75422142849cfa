/*
 * Checks the texts, copies and throw position of a family of exceptions. One table holds a factory
 * for each kind of exception together with its expected class name and description, and two tests
 * walk it: one compares the texts, the other clones and rethrows. As the factory builds a new
 * object on each call, the tests share no exception. Separate tests cover the deep copy of a task
 * error and the position that the throw macro records.
 */
#include "helpers/common/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

namespace tarvik::helpers {
namespace {

using WideString = oru::Exception::string_type;

std::u16string U(const WideString& text) {
  return std::u16string(text.view());
}

// The object is made on demand through make; what is the bare class name, and description is the
// exact text without position.
struct DescriptionCase {
  std::function<std::unique_ptr<oru::ResultCodeException>()> make;
  const char* what;
  std::u16string description;
};

// Captures the arguments by value, because the lambda is stored in a static table and outlives
// this call. Wrapping it in one std::function type lets rows for different classes share a field.
template <class E, class... Args>
std::function<std::unique_ptr<oru::ResultCodeException>()> Make(Args... args) {
  return [=] { return std::unique_ptr<oru::ResultCodeException>(new E(args...)); };
}

// Defined before the table that copies it: within one source file such objects are initialized
// from top to bottom.
const WideString kAbc(u"abc");

// A description is the message in quotes, then the subject in the form of its class, then the
// outcome with the code's text and number. Without a code it is 0x8000004b. A service key of 0 is
// left out, while 5 adds {servicekey:0x00000005}. A single argument to TaskError is the task name,
// so the message stays empty. Code 1 has no high bit and reads as "succeeded".
const DescriptionCase kDescriptions[] = {
    {Make<Exception>(WideString(u"Set GC timer"), oru::Code(0x8000006a)), "Exception",
     u"\"Set GC timer\" : failed, Invalid state (0x8000006a)"},
    {Make<Exception>(WideString(u"no code")), "Exception",
     u"\"no code\" : failed, Unspecified error (0x8000004b)"},
    {Make<InterfaceError>(WideString(u"Can't query"), oru::iid_t{0x6ef3329b},
                          oru::Code(0x80000001)),
     "InterfaceError",
     u"\"Can't query\" {iid:0x6ef3329b}: failed, Interface not supported (0x80000001)"},
    {Make<ComponentError>(WideString(u"Can't create instance"), oru::clsid_t{0x7391fddd},
                          oru::Code(0x80000043)),
     "ComponentError",
     u"\"Can't create instance\" {clsid:0x7391fddd}: failed, Not implemented (0x80000043)"},
    {Make<ServiceError>(WideString(u"Settings rejected"), oru::service_key_t{0}, kAbc,
                        oru::Code(0x80000046)),
     "ServiceError",
     u"\"Settings rejected\" {service 'abc'}: failed, Invalid argument (0x80000046)"},
    {Make<ServiceError>(WideString(u"Settings rejected"), oru::service_key_t{5}, kAbc,
                        oru::Code(0x80000046)),
     "ServiceError",
     u"\"Settings rejected\" {service 'abc', {servicekey:0x00000005}}: failed, Invalid argument "
     u"(0x80000046)"},
    {Make<SerializableObjectError>(WideString(u"Can't get metainfo"), uint32_t{0x1234},
                                   oru::Code(0x8000004c)),
     "SerializableObjectError",
     u"\"Can't get metainfo\" {serid:0x00001234}: failed, Not found (0x8000004c)"},
    {Make<NamedObjectError>(WideString(u"Can't open folder"), WideString(u"C:\\data"),
                            oru::Code(0x80010103)),
     "NamedObjectError", u"\"Can't open folder\" 'C:\\data': failed, Path not found (0x80010103)"},
    {Make<GetInterfaceError>(oru::iid_t{0x76ef978d}, oru::service_key_t{0}, oru::Code(0x80000001)),
     "GetInterfaceError",
     u"\"\" GetInterface({iid:0x76ef978d}): failed, Interface not supported (0x80000001)"},
    {Make<GetInterfaceError>(oru::iid_t{0x76ef978d}, oru::service_key_t{7}, oru::Code(0x80000001)),
     "GetInterfaceError",
     u"\"\" GetInterface({iid:0x76ef978d}, {servicekey:0x00000007}): failed, Interface not "
     u"supported (0x80000001)"},
    {Make<TaskError>(WideString(u"Can't delete task profile"), WideString(u"scan"),
                     oru::Code(0x86410005)),
     "TaskError",
     u"\"Can't delete task profile\" {task 'scan'}: failed, Unknown task (0x86410005)"},
    {Make<TaskError>(WideString(u"scan")), "TaskError",
     u"\"\" {task 'scan'}: failed, Unspecified error (0x8000004b)"},
    {Make<TaskSessionError>(WideString(u"Can't get session"), uint32_t{12}, oru::Code(0x86410007)),
     "TaskSessionError",
     u"\"Can't get session\" {session 12}: failed, Unknown task session (0x86410007)"},
    {Make<Exception>(WideString(u"succeeded"), oru::ResultCode{1}), "Exception",
     u"\"succeeded\" : succeeded, False (0x00000001)"},
};

TEST(ExceptionFamilyTexts, Table) {
  for (const auto& c : kDescriptions) {
    const auto e = c.make();
    EXPECT_STREQ(e->what(), c.what);
    EXPECT_EQ(U(e->GetDescription()), c.description) << c.what;
    EXPECT_EQ(U(e->GetDisplayText()), std::u16string(c.what, c.what + std::strlen(c.what)) +
                                          u" - " + c.description + u". At (0) ")
        << c.what;
  }
}

// Clone and Rethrow work through base class pointers, where a plain copy would lose the derived
// part.
TEST(ExceptionFamilyCopies, RethrowAndCloneKeepTypeAndFields) {
  for (const auto& c : kDescriptions) {
    const auto e = c.make();
    const std::unique_ptr<oru::Exception> clone(e->Clone());
    const oru::Exception& original = *e;
    const oru::Exception& copy = *clone;
    // Applied to a reference to a polymorphic object, typeid gives the dynamic type, so a copy
    // sliced to the base class would differ here.
    EXPECT_EQ(typeid(copy), typeid(original)) << c.what;
    EXPECT_EQ(U(clone->GetDescription()), c.description);
    try {
      e->Rethrow();
      ADD_FAILURE() << "Rethrow threw nothing: " << c.what;
    } catch (const oru::ResultCodeException& caught) {
      EXPECT_EQ(typeid(caught), typeid(original)) << c.what;
      EXPECT_EQ(U(caught.GetDescription()), c.description);
    }
  }
}

// Every field is set to something other than its default, so a field that the copy constructor
// forgets shows up.
TEST(ExceptionFamilyCopies, ATaskErrorCopyTakesFileLineCodeNameAndItsOwnNestedClone) {
  TaskError original(u"Can't start", u"a task name longer than inline");
  // The long name does not fit inside the string object, so the copies have to manage a separate
  // buffer.
  original.SetResultCode(oru::Code(0x86410008));
  original.SetLocation("task_manager", 77);
  original.SetNested(oru::SystemException("f", 1, u"inner", oru::Code(0x8000004c)));
  auto copy = std::make_unique<TaskError>(original);
  {
    // The source is an lvalue, so this copies in spite of the variable's name. If copies shared
    // the name's buffer or the nested exception, its destruction would damage the other two, and
    // the checks below would read freed memory.
    const TaskError moved_away(original);  // a second copy, destroyed first
  }
  EXPECT_STREQ(copy->GetFile(), "task_manager");
  EXPECT_EQ(copy->GetLine(), 77);
  EXPECT_EQ(copy->GetResultCode(), oru::Code(0x86410008));
  EXPECT_EQ(U(copy->GetTaskName()), u"a task name longer than inline");
  ASSERT_NE(copy->GetNested(), nullptr);
  // A different address but the same text: the nested exception was cloned, not shared.
  EXPECT_NE(copy->GetNested(), original.GetNested());
  EXPECT_EQ(U(copy->GetNested()->GetDescription()), u"inner: 0x8000004c (Not found)");
}

// The exception is built with a code but no position; the macro adds the file and line where it
// stands, so the file is this one.
TEST(ExceptionFamilyThrowSite, TheThrowerSetsCodeAndPosition) {
  try {
    ORU_THROW(NamedObjectError(u"Can't open folder", u"x", oru::Code(0x80010103)));
  } catch (const NamedObjectError& caught) {
    EXPECT_STREQ(caught.GetFile(), __FILE__);
    EXPECT_GT(caught.GetLine(), 0);
    EXPECT_EQ(caught.GetResultCode(), oru::Code(0x80010103));
  }
}

}  // namespace
}  // namespace tarvik::helpers
