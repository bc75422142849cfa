// md5.h - the MD5 digest (RFC 1321) of module files and streams, and its text form, by which
// shadow copies are named.
//
// Md5 feeds the bytes to OpenSSL's EVP interface chunk by chunk and finishes as the standard
// prescribes. DigestText is the 32 lower-case hexadecimal digits ("0123456789abcdef") and a NUL;
// an empty text (first character NUL) means "not known yet".
// Thread safety: an Md5 belongs to one thread; the free functions share nothing.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "storage/idigest_provider.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace ulm::detail {

inline constexpr std::size_t kDigestTextLength = 32;
using Digest = uint8_t[storage::kDigestSize];
using DigestText = std::array<char16_t, kDigestTextLength + 1>;

inline bool IsEmpty(const DigestText& text) noexcept {
  return text[0] == u'\0';
}

class Md5 {
 public:
  // Throws std::bad_alloc when OpenSSL has no context to give, oru::CheckResultFailedException
  // (0x80000040) when it refuses MD5.
  Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  ~Md5();

  void Update(const void* data, std::size_t size);
  // The digest of everything fed so far; the object is spent afterwards.
  void Finish(Digest& digest);

 private:
  evp_md_ctx_st* context_;
};

}  // namespace ulm::detail
