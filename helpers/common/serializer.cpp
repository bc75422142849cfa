// serializer.cpp - the serializer helpers and their failure text.

#include "helpers/common/serializer.h"

#include "helpers/common/exception.h"
#include "oru/objptr.h"

namespace tarvik::helpers {
namespace {

// Where the failures of the serializer helpers say they were raised.
constexpr const char kSource[] = "helpers/common/serializer.h";
constexpr int32_t kCheckLine = 119;

}  // namespace

void CheckSerializationResult(oru::ResultCode result, oru::ISerializationError* error,
                              const char16_t* operation) {
  if (oru::Succeeded(result)) return;
  oru::types::wstring_t text;
  // The null test comes first, so a missing error object is not called. The assignment also
  // replaces anything a failed GetDescription left in the text.
  if (!error || oru::Failed(error->GetDescription(&text))) text = u"unknown error";
  oru::types::wstring_t description(u"[");
  description.append(text);
  description.append(u"] occurred while ");
  description.append(operation);
  Exception exception(std::move(description), result);
  // The location is the same for both helpers; the operation at the end of the description tells
  // them apart.
  exception.SetLocation(kSource, kCheckLine);
  throw exception;
}

void Serialize(oru::ISerializer* serializer, oru::IStorage* storage,
               const oru::anydescrptr_t& object) {
  oru::objptr_t<oru::ISerializationError> error;
  // Without a serializer no call is made and error stays null, so the exception says "unknown
  // error".
  const oru::ResultCode result = serializer ? serializer->Serialize(object, storage, 0, error.put())
                                            : oru::kResultInvalidArgument;
  CheckSerializationResult(result, error.get(), u"serialization");
}

void Deserialize(oru::ISerializer* serializer, oru::IStorage* storage,
                 oru::anydescrptr_holder_t<>& holder) {
  oru::objptr_t<oru::ISerializationError> error;
  // The third argument is 1 when the holder already has an object to read into and 0 when the
  // serializer has to make one.
  const oru::ResultCode result =
      serializer ? serializer->Deserialize(&holder, storage, holder.empty() ? 0 : 1, error.put())
                 : oru::kResultInvalidArgument;
  CheckSerializationResult(result, error.get(), u"deserialization");
}

void DeserializeToHolder(oru::anydescrptr_holder_t<>& holder, oru::ISerializer* serializer,
                         oru::IStorage* storage) {
  const bool was_empty = holder.empty();
  // A failed read that made an object leaves it in the view, which ends it.
  oru::anydescrptr_holder_t<> view(holder.object(), holder.descriptor());
  // Throws on failure, so the hand-over below runs only after a complete read and the caller's
  // holder is untouched by a failed one.
  Deserialize(serializer, storage, view);
  // If the holder had an object, the view only borrowed it and there is no ownership to move.
  if (was_empty && view.object()) {
    holder.Reset(view.object(), view.descriptor(), view.allocator());
    view.Attach(nullptr, nullptr, nullptr);  // handed over, not ended
  }
}

}  // namespace tarvik::helpers
