// xml_storage.h - storage trees over XML documents, for whatever needs XML storages.
//
// The functions behind oru::IXmlStorageFactory (ixml_storage_factory.h gives the contract):
// each makes the document and hands out its root node with one reference, or leaves *out alone
// and answers the failure. The tracer (may be null) receives the record of a document that
// could not be written back when its last node went.
// Stateless; any thread may call.

#pragma once

#include <cstdint>

#include "oru/iio.h"
#include "oru/istorage.h"
#include "oru/itracer.h"
#include "oru/ixml_storage_factory.h"
#include "oru/result_code.h"

namespace stand_in::service_module {

[[nodiscard]] oru::ResultCode CreateXmlStorage(oru::IIO* stream, const char* root_name,
                                               oru::ITracer* tracer, oru::IStorage** out);
// mode: oru::kXmlDocumentReadWrite or oru::kXmlDocumentReadOnly (anything else 0x80000046).
// A malformed document answers 0x80000046 and, when error is given, fills it; success clears it.
[[nodiscard]] oru::ResultCode OpenXmlStorage(oru::IIO* stream, uint32_t mode, oru::ITracer* tracer,
                                             oru::IStorage** out,
                                             oru::XmlParseError* error = nullptr);

}  // namespace stand_in::service_module
