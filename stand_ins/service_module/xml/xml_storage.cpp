// xml_storage.cpp - the document made or read, and its root node handed out.

#include "stand_ins/service_module/xml/xml_storage.h"

#include <memory>
#include <utility>

#include "oru/catch_all.h"
#include "oru/result.h"
#include "oru/text_conversion.h"
#include "stand_ins/service_module/xml/xml_document.h"
#include "stand_ins/service_module/xml/xml_node.h"

namespace stand_in::service_module {
namespace {

// Makes or reads an XmlDocument and turns it into a storage by putting a root XmlNode over it.
// Until that node exists a unique_ptr owns the document, so a failure on the way frees it; from
// then on the node's count keeps it alive. Both entry points check their own arguments, leave the
// stream to XmlDocument, and set *out only as the last step of a success.
oru::ResultCode HandOutRoot(std::unique_ptr<XmlDocument> document, oru::IStorage** out) {
  auto* root = new XmlNode(document.get(), document->root());
  document.release();  // the root node counts it now
  root->AddRef();
  *out = root;
  return oru::kResultNoError;
}

}  // namespace

oru::ResultCode CreateXmlStorage(oru::IIO* stream, const char* root_name, oru::ITracer* tracer,
                                 oru::IStorage** out) {
  try {
    if (!out) return oru::kResultInvalidArgument;
    std::unique_ptr<XmlDocument> document;
    const oru::ResultCode created = XmlDocument::Create(stream, root_name, tracer, &document);
    if (oru::Failed(created)) return created;
    return HandOutRoot(std::move(document), out);
  }
  ORU_CATCH_ALL_SILENTLY()
}

oru::ResultCode OpenXmlStorage(oru::IIO* stream, uint32_t mode, oru::ITracer* tracer,
                               oru::IStorage** out, oru::XmlParseError* error) {
  try {
    if (!out) return oru::kResultInvalidArgument;
    // Tested before *error is cleared, so a wrong mode leaves the caller's record as it was.
    if (mode != oru::kXmlDocumentReadWrite && mode != oru::kXmlDocumentReadOnly) {
      return oru::kResultInvalidArgument;
    }
    if (error) *error = oru::XmlParseError{};
    std::unique_ptr<XmlDocument> document;
    XmlReadFailure failure;
    const oru::ResultCode opened =
        XmlDocument::Open(stream, mode == oru::kXmlDocumentReadOnly, tracer, &document, &failure);
    if (oru::Failed(opened)) {
      // A failure that brings no message leaves the record cleared; only one with a message fills
      // in the position.
      if (error && !failure.message.empty()) {
        error->message = oru::ToWideString(failure.message.c_str());
        error->line = failure.position.row;
        error->character = failure.position.column;
        error->offset = static_cast<uint32_t>(failure.offset);
      }
      return opened;
    }
    return HandOutRoot(std::move(document), out);
  }
  ORU_CATCH_ALL_SILENTLY()
}

}  // namespace stand_in::service_module
