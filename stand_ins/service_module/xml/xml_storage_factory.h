// xml_storage_factory.h - the XML storage factory object of the service module.
//
// Answers oru::IXmlStorageFactory over xml_storage.h; the storages it makes trace through the
// tracer of the locator it was created with (none is needed).
// Ownership: keeps that tracer. Thread safety: every member may be called from any thread.

#pragma once

#include "oru/interface_list.h"
#include "oru/iservice_locator.h"
#include "oru/itracer.h"
#include "oru/ixml_storage_factory.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"

namespace stand_in::service_module {

class XmlStorageFactory : public oru::IXmlStorageFactory,
                          public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<oru::IXmlStorageFactory>;

  explicit XmlStorageFactory(oru::IServiceLocator* locator);

  oru::ResultCode CreateDocument(oru::IIO* stream, const char* root_name,
                                 oru::IStorage** out) noexcept override;
  oru::ResultCode OpenDocument(oru::IIO* stream, uint32_t mode,
                               oru::IStorage** out) noexcept override;
  oru::ResultCode ParseDocument(oru::IIO* stream, uint32_t mode, oru::IStorage** out,
                                oru::XmlParseError* error) noexcept override;

 protected:
  ~XmlStorageFactory() = default;

 private:
  oru::objptr_t<oru::ITracer> tracer_;
};

}  // namespace stand_in::service_module
