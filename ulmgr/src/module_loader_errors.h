// module_loader_errors.h - where the exceptions of module loading and shadow copies come from:
// the source "module_loader" and the line of each throw, as the system documents them, so that
// traces and tests read the same positions on every build.

#pragma once

#include <cstdint>

namespace ulm::detail::module_loader_errors {

inline constexpr char kSource[] = "module_loader";

inline constexpr int32_t kCantCreateFile = 153;
inline constexpr int32_t kCantGetFileSize = 156;
inline constexpr int32_t kFileTooLarge = 160;
inline constexpr int32_t kNoFileBuffer = 182;
inline constexpr int32_t kCantReadFile = 191;
inline constexpr int32_t kStreamSize = 211;
inline constexpr int32_t kStreamTooLarge = 214;
inline constexpr int32_t kStreamSeek = 216;
inline constexpr int32_t kNoStreamBuffer = 238;
inline constexpr int32_t kStreamRead = 247;
inline constexpr int32_t kCantOpenStorage = 421;
inline constexpr int32_t kShadowCopyFile = 622;
inline constexpr int32_t kListShadowFolder = 672;
inline constexpr int32_t kLoadLibrary = 774;
inline constexpr int32_t kNoFactoryExport = 782;

}  // namespace ulm::detail::module_loader_errors
