// crash_settings.h - the settings that the crash child writes and its parent checks.
//
// Service i's settings of generation g follow from (g, i) alone: a payload whose length and text
// change with g, and a check word over all fields, so that settings torn between two flushes or
// written to the wrong service show up. GenerationOf answers g only when every field agrees.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "oru/ser_describe.h"
#include "oru/types/basic_string.h"

namespace crash_settings {

struct CrashSettings {
  uint32_t generation = 0;
  uint32_t service = 0;
  oru::types::wstring_t payload;
  uint64_t check = 0;
};
ORU_SER_DESCRIBE(CrashSettings, 0x7e5c0002, "CrashSettings",
                 ORU_SER_FIELD(generation, "generation"), ORU_SER_FIELD(service, "service"),
                 ORU_SER_FIELD(payload, "payload"), ORU_SER_FIELD(check, "check"));

inline std::u16string ServiceName(uint32_t service) {
  const std::string name = "Service" + std::to_string(service);
  return std::u16string(name.begin(), name.end());
}

inline uint64_t CheckWord(uint32_t generation, uint32_t service) {
  return (uint64_t{generation} << 32 | service) * 0x9E3779B97F4A7C15ull;
}

inline oru::types::wstring_t Payload(uint32_t generation, uint32_t service) {
  std::u16string text;
  for (uint32_t i = 0; i < 8 + (generation * 7 + service) % 120; ++i) {
    text += static_cast<char16_t>(u'a' + (generation + service + i) % 26);
  }
  return oru::types::wstring_t(text.data(), text.size());
}

inline CrashSettings Make(uint32_t generation, uint32_t service) {
  CrashSettings settings;
  settings.generation = generation;
  settings.service = service;
  settings.payload = Payload(generation, service);
  settings.check = CheckWord(generation, service);
  return settings;
}

inline std::optional<uint32_t> GenerationOf(const CrashSettings& settings, uint32_t service) {
  const uint32_t g = settings.generation;
  if (settings.service != service || settings.check != CheckWord(g, service) ||
      !(settings.payload == Payload(g, service))) {
    return std::nullopt;
  }
  return g;
}

}  // namespace crash_settings
