// serializer_test.cpp - the serializer helpers over a scripted serializer, and descriptor lookup.

#include "helpers/common/serializer.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers/common/exception.h"
#include "helpers/common/get_struct_descriptor.h"
#include "oru/result.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/descriptor_registry.h"
#include "tests/support/described_samples.h"

namespace {

using oru::ResultCode;
using oru_test::Point;
using Holder = oru::anydescrptr_holder_t<>;

// Keeps only the low byte of each UTF-16 unit, which is enough for the plain ASCII messages
// compared here; other characters would come out garbled.
std::string Narrow(const oru::types::wstring_t& text) {
  std::string narrow;
  for (char16_t c : text) narrow += static_cast<char>(c);
  return narrow;
}

// An error object that counts references but doesn't delete itself, so a test can keep it on the
// stack. The count starts at zero and grows when the serializer hands the object out, so zero
// afterwards means that the helper released what it was given.
class ScriptedError final : public oru::ISerializationError {
 public:
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  ResultCode QueryInterface(oru::iid_t, void** out) override {
    *out = nullptr;
    return oru::kResultInterfaceNotSupported;
  }
  // Differs on purpose from the access-denied code that the serializer answers with, so a test can
  // tell which of the two ends up in the exception.
  ResultCode GetResultCode() override { return oru::kResultNotFound; }
  ResultCode GetDescription(oru::types::wstring_t* text) override {
    *text = u"no such node";
    return oru::kResultNoError;
  }
  uint32_t refs = 0;
};

// Answers `result`; hands out `error` on failure; reading into an empty holder makes a Point
// with its own allocator, reading into a full one sets x.
class ScriptedSerializer final : public oru::ISerializer {
 public:
  explicit ScriptedSerializer(oru::IAllocator* allocator) : allocator_(allocator) {}
  // The serializer lives on the stack, so the count is a constant and nothing tracks references to
  // it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  ResultCode QueryInterface(oru::iid_t, void** out) override {
    *out = nullptr;
    return oru::kResultInterfaceNotSupported;
  }
  // Records what arrived before answering, so the view and the options can be checked after a
  // failed call too.
  ResultCode Serialize(const oru::anydescrptr_t& object, oru::IStorage*, uint32_t options,
                       oru::ISerializationError** out) override {
    written = object;
    last_flag = options;
    return Answer(out);
  }
  // The object is made before the answer is given. With a failing result the holder therefore
  // comes back full together with an error code, which is the state that the helper has to tidy
  // up.
  ResultCode Deserialize(Holder* holder, oru::IStorage*, uint32_t existing,
                         oru::ISerializationError** out) override {
    last_flag = existing;
    if (existing) {
      static_cast<Point*>(holder->object())->x = 17;
    } else if (make_object) {
      const oru::SerObjDescriptor* descriptor = oru::DescriptorOf<Point>();
      // The holder gets the same allocator that created the object, because it needs that one to
      // free the block later.
      holder->Attach(descriptor->helper->Create(nullptr, allocator_), descriptor, allocator_);
    }
    return Answer(out);
  }

  ResultCode result = oru::kResultNoError;
  ScriptedError* error = nullptr;
  bool make_object = true;
  oru::anydescrptr_t written;
  // Starts at a value that is neither 0 nor 1, so a flag check can't pass unless a call really
  // came through.
  uint32_t last_flag = 99;

 private:
  // Writes the out pointer only when the result is a failure and an error is scripted; otherwise
  // the caller's pointer keeps its value. The added reference belongs to the caller, who must
  // release it.
  ResultCode Answer(oru::ISerializationError** out) {
    if (oru::Failed(result) && error) {
      error->AddRef();
      *out = error;
    }
    return result;
  }
  oru::IAllocator* allocator_;
};

// The description of the exception that the operation throws.
template <class Operation>
std::string FailureText(Operation&& operation, ResultCode* code = nullptr) {
  try {
    operation();
  } catch (const tarvik::helpers::Exception& e) {
    if (code) *code = e.GetResultCode();
    // Failed writes and failed reads must both report this line number, so adding or removing
    // lines above the throw in the helper breaks this check.
    EXPECT_EQ(e.GetLine(), 119);
    return Narrow(e.GetDescription());
  }
  // Returned when nothing was thrown, so the text comparison in the test fails with a readable
  // message.
  return "<no exception>";
}

TEST(SerializerHelpers, SerializeHandsTheViewOverAndChecksTheResult) {
  stand_in::host::CountingAllocator allocator;
  ScriptedSerializer serializer(&allocator);
  Point point;
  tarvik::helpers::Serialize(&serializer, nullptr, {&point, oru::DescriptorOf<Point>()});
  EXPECT_EQ(serializer.written.object, &point);
  EXPECT_EQ(serializer.last_flag, 0u);

  serializer.result = oru::kResultAccessDenied;
  // No error object is scripted yet, so the message falls back to "unknown error". The null
  // descriptor does no harm, as the scripted serializer stores the view without following it.
  EXPECT_EQ(FailureText([&] {
              tarvik::helpers::Serialize(&serializer, nullptr, {&point, nullptr});
            }),
            "\"[unknown error] occurred while serialization\" : failed, Access denied "
            "(0x80000045)");
  ScriptedError error;
  serializer.error = &error;
  ResultCode code = 0;
  EXPECT_EQ(FailureText(
                [&] {
                  tarvik::helpers::Serialize(&serializer, nullptr, {&point, nullptr});
                },
                &code),
            "\"[no such node] occurred while serialization\" : failed, Access denied "
            "(0x80000045)");
  // The code is the serializer's own answer; the error object, which would say not found, supplies
  // only the description.
  EXPECT_EQ(code, oru::kResultAccessDenied);
  EXPECT_EQ(error.refs, 0u);  // released before the throw
}

TEST(SerializerHelpers, DeserializeIntoAnEmptyHolderMakesItTheOwner) {
  stand_in::host::CountingAllocator allocator;
  ScriptedSerializer serializer(&allocator);
  {
    Holder holder;
    tarvik::helpers::DeserializeToHolder(holder, &serializer, nullptr);
    EXPECT_EQ(serializer.last_flag, 0u);
    ASSERT_TRUE(holder.owns());
    EXPECT_EQ(holder.allocator(), &allocator);
    EXPECT_EQ(holder.descriptor(), oru::DescriptorOf<Point>());
    // One block is the Point itself; the second read below must not add another.
    EXPECT_EQ(allocator.LiveBlocks(), 1u);

    // A full holder is read in place.
    void* object = holder.object();
    // The holder is full now, so the helper has to pass 1 as the flag, which makes the scripted
    // serializer set x to 17 instead of creating a Point.
    tarvik::helpers::DeserializeToHolder(holder, &serializer, nullptr);
    EXPECT_EQ(serializer.last_flag, 1u);
    EXPECT_EQ(holder.object(), object);
    EXPECT_EQ(static_cast<Point*>(object)->x, 17);
    EXPECT_EQ(allocator.LiveBlocks(), 1u);
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  // Back to one, so the holder has also given up its reference to the allocator.
  EXPECT_EQ(allocator.RefCount(), 1u);
}

TEST(SerializerHelpers, FailedReadsLeaveNothingBehind) {
  stand_in::host::CountingAllocator allocator;
  ScriptedSerializer serializer(&allocator);
  serializer.result = oru::kResultNotFound;
  Holder holder;
  // The scripted read attaches a Point and then answers not found, so an empty holder afterwards
  // shows that the helper cleared it before throwing.
  EXPECT_EQ(
      FailureText([&] { tarvik::helpers::DeserializeToHolder(holder, &serializer, nullptr); }),
      "\"[unknown error] occurred while deserialization\" : failed, Not found (0x8000004c)");
  EXPECT_TRUE(holder.empty());
  EXPECT_EQ(allocator.LiveBlocks(), 0u);  // what the failing read made was ended
  EXPECT_EQ(allocator.RefCount(), 1u);

  // A null serializer is reported through the same exception and wording as a failed read, with
  // invalid argument as the code.
  EXPECT_EQ(FailureText([&] { tarvik::helpers::Deserialize(nullptr, nullptr, holder); }),
            "\"[unknown error] occurred while deserialization\" : failed, Invalid argument "
            "(0x80000046)");
}

TEST(GetStructDescriptor, FindsOrThrowsCantGetMetainfo) {
  stand_in::host::DescriptorRegistry registry;
  ASSERT_EQ(registry.Register(oru::DescriptorOf<Point>()), oru::kResultNoError);
  // The id must match the one in Point's descriptor, since the registry is given nothing but that
  // descriptor.
  EXPECT_EQ(tarvik::helpers::GetStructDescriptor(&registry, 0x7e5a0001),
            oru::DescriptorOf<Point>());
  try {
    tarvik::helpers::GetStructDescriptor(&registry, 0x12345678);
    // Without this line a lookup that returned normally would skip the handler and the test would
    // pass.
    ADD_FAILURE() << "no exception";
  } catch (const tarvik::helpers::SerializableObjectError& e) {
    EXPECT_EQ(e.GetResultCode(), oru::kResultNotFound);
    EXPECT_EQ(e.GetSerId(), 0x12345678u);
    EXPECT_EQ(e.GetLine(), 36);
    EXPECT_EQ(Narrow(e.GetDescription()),
              "\"Can't get metainfo\" {serid:0x12345678}: failed, Not found (0x8000004c)");
  }
}

}  // namespace
