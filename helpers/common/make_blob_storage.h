// make_blob_storage.h - an XML storage over a byte blob in memory.
//
// MakeBlobStorage opens the blob through the XML storage factory: an empty blob gets a new
// document whose root element is "root", any other blob is parsed as the document it holds. The
// storage reads and writes the blob through a memory stream that only the storage holds; the
// blob must outlive the storage, and what the storage writes lands in the blob (at the latest
// when its last node is released, or on Flush). Failures throw:
//   the stream cannot be made     oru::CheckResultFailedException with the code;
//   no document can be created    tarvik::helpers::Exception "can't create XML storage";
//   the document does not parse   tarvik::helpers::Exception "Xml parser error (line L, char C):
//                                 " and the parser's message, with the factory's code.
// Stateless; the blob and the storage belong to the caller's thread.

#pragma once

#include "oru/istorage.h"
#include "oru/ixml_storage_factory.h"
#include "oru/memory_io.h"
#include "oru/objptr.h"

namespace tarvik::helpers {

void MakeBlobStorage(oru::IXmlStorageFactory* factory, oru::detail::ByteVector* blob,
                     oru::objptr_t<oru::IStorage>& out);

}  // namespace tarvik::helpers
