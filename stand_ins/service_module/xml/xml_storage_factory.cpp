// xml_storage_factory.cpp - the factory's operations over the shared XML storage code.

#include "stand_ins/service_module/xml/xml_storage_factory.h"

#include "oru/result.h"
#include "stand_ins/service_module/xml/xml_storage.h"

namespace stand_in::service_module {

// Offers the shared storage functions as an object: the constructor looks up a tracer once, and
// each operation passes it on with the caller's arguments and returns the answer unchanged. No
// operation changes tracer_, so they share it without a lock.
XmlStorageFactory::XmlStorageFactory(oru::IServiceLocator* locator) {
  if (locator && oru::Failed(locator->GetInterface(oru::ITracer::kIid, 0, tracer_.put_void()))) {
    // A failed lookup ends like a missing locator, with a null tracer_, which the storage
    // functions accept.
    tracer_.reset();
  }
}

oru::ResultCode XmlStorageFactory::CreateDocument(oru::IIO* stream, const char* root_name,
                                                  oru::IStorage** out) noexcept {
  return CreateXmlStorage(stream, root_name, tracer_.get(), out);
}

oru::ResultCode XmlStorageFactory::OpenDocument(oru::IIO* stream, uint32_t mode,
                                                oru::IStorage** out) noexcept {
  return OpenXmlStorage(stream, mode, tracer_.get(), out);
}

oru::ResultCode XmlStorageFactory::ParseDocument(oru::IIO* stream, uint32_t mode,
                                                 oru::IStorage** out,
                                                 oru::XmlParseError* error) noexcept {
  return OpenXmlStorage(stream, mode, tracer_.get(), out, error);
}

}  // namespace stand_in::service_module
