// make_blob_storage.cpp - an XML storage over a byte blob.

#include "helpers/common/make_blob_storage.h"

#include "helpers/common/exception.h"
#include "oru/exceptions.h"
#include "oru/iio.h"
#include "oru/result.h"
#include "oru/string_formatter.h"

namespace tarvik::helpers {

namespace {
constexpr char kSource[] = "helpers/common/make_blob_storage";
constexpr int32_t kStreamLine = 17;
constexpr int32_t kCreateLine = 22;
constexpr int32_t kParseLine = 36;

// Takes the text by value so callers can move a built message in; the source location is set
// before the throw, so the handler receives it with the text and code.
[[noreturn]] void Throw(oru::types::wstring_t text, oru::ResultCode code, int32_t line) {
  Exception exception(std::move(text), code);
  exception.SetLocation(kSource, line);
  throw exception;
}
}  // namespace

void MakeBlobStorage(oru::IXmlStorageFactory* factory, oru::detail::ByteVector* blob,
                     oru::objptr_t<oru::IStorage>& out) {
  // Released first, so a throw before the factory is called leaves out empty rather than holding
  // an earlier storage.
  out.reset();
  oru::objptr_t<oru::IIO> stream;
  // A null blob becomes an error code here and so takes the same throw as a failed stream; past
  // that check blob can be dereferenced.
  const oru::ResultCode made =
      blob ? oru::detail::CreateMemoryIO(blob, stream.put()) : oru::kResultInvalidArgument;
  if (oru::Failed(made)) {
    throw oru::CheckResultFailedException(kSource, kStreamLine, oru::types::wstring_t(), made);
  }
  if (!factory) Throw(u"can't create XML storage", oru::kResultInvalidArgument, kCreateLine);
  if (blob->empty()) {
    const oru::ResultCode created = factory->CreateDocument(stream.get(), "root", out.put());
    if (oru::Failed(created)) Throw(u"can't create XML storage", created, kCreateLine);
    return;
  }
  oru::XmlParseError error;
  const oru::ResultCode parsed =
      factory->ParseDocument(stream.get(), oru::kXmlDocumentReadWrite, out.put(), &error);
  if (oru::Failed(parsed)) {
    // Drops whatever the failed parse may have put in out before the exception leaves.
    out.reset();
    oru::types::wstring_t text(u"Xml parser error (line ");
    oru::StringFormatter<char16_t> formatter(text);
    formatter.WriteUnsigned(error.line, 10);
    text.append(u", char ");
    formatter.WriteUnsigned(error.character, 10);
    text.append(u"): ");
    text.append(error.message);
    Throw(std::move(text), parsed, kParseLine);
  }
}

}  // namespace tarvik::helpers
