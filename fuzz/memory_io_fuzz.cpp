// memory_io_fuzz.cpp - random operation sequences on a memory stream, checked against a plain
// byte-vector model of the same stream. Any difference aborts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "oru/memory_io.h"

namespace {

// Cursor over the fuzz input; Take advances data and shrinks size together, so a read never passes
// the end.
struct Reader {
  const uint8_t* data;
  size_t size;
  // Big-endian, and short when the input runs out: Take(3) on bytes 01 02 03 gives 0x010203, on a
  // last 01 02 gives 0x0102, on nothing 0.
  uint64_t Take(size_t n) {
    uint64_t value = 0;
    for (size_t i = 0; i < n && size; ++i, ++data, --size) value = (value << 8) | *data;
    return value;
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace oru;
  // Declared before io, so it is destroyed after the stream that works on it.
  detail::ByteVector bytes;
  objptr_t<IIO> io;
  Check(detail::CreateMemoryIO(&bytes, io.put()) == 0);
  std::vector<unsigned char> model;
  uint64_t position = 0;
  Reader in{data, size};
  while (in.size) {
    switch (in.Take(1) % 4) {
      case 0: {  // write
        const uint32_t n = static_cast<uint32_t>(in.Take(1) % 64);
        unsigned char buffer[64] = {};
        for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<unsigned char>(in.Take(1));
        // Keep memory bounded: a write that would grow the data past 1 MiB ends this input,
        // unless it passes 4 GiB, which the stream must refuse without allocating.
        if (position + n > (1u << 20) && position + n <= 0xFFFFFFFF) return 0;
        uint32_t written = 0;
        const ResultCode code = io->Write(buffer, n, &written);
        // The sum is 64-bit and cannot wrap. Position 0xFFFFFFF0 with n 32 gives 0x100000010, so
        // the write must fail and leave position and data alone.
        if (position + n > 0xFFFFFFFF) {
          Check(code == kResultOutOfMemory && written == 0);
          break;
        }
        Check(code == 0 && written == n);
        // A gap is zero-filled: size 10, position 20, n 4 gives size 24 with bytes 10 to 19 zero.
        // Even n 0 there grows the data to 20.
        if (position + n > model.size()) model.resize(position + n, 0);
        if (n) std::memcpy(model.data() + position, buffer, n);
        position += n;
        break;
      }
      case 1: {  // read
        const uint32_t n = static_cast<uint32_t>(in.Take(1) % 64);
        unsigned char buffer[64];
        uint32_t read = 0;
        Check(io->Read(buffer, n, &read) == 0);
        // A seek may leave position past the end, where the plain subtraction would wrap.
        const uint64_t avail = position >= model.size() ? 0 : model.size() - position;
        Check(read == (n < avail ? n : avail));
        Check(read == 0 || std::memcmp(buffer, model.data() + position, read) == 0);
        position += read;
        break;
      }
      case 2: {  // seek, with any 64-bit offset
        const auto origin = static_cast<uint32_t>(in.Take(1) % 4);
        const auto offset = static_cast<int64_t>(in.Take(8));
        // Origin 3 shares base 0 with origin 0.
        const int64_t base = origin == 1   ? static_cast<int64_t>(position)
                             : origin == 2 ? static_cast<int64_t>(model.size())
                                           : 0;
        // base is never negative, so only a positive offset can overflow; it saturates and is then
        // refused.
        const int64_t target =
            (offset > 0 && offset > INT64_MAX - base) ? INT64_MAX : base + offset;
        uint64_t reported = 0;
        const ResultCode code = io->Seek(origin, offset, &reported);
        if (target > 0xFFFFFFFF) {
          Check(code == kResultInvalidArgument);
        } else {
          Check(code == 0);
          // A target before the start succeeds and clamps: position 5 with offset -9 from origin 1
          // gives 0.
          position = target < 0 ? 0 : static_cast<uint64_t>(target);
          Check(reported == position);
        }
        break;
      }
      default: {  // set size
        const uint64_t wanted = in.Take(3) % (1 << 16);
        Check(io->SetSize(wanted) == 0);
        const uint64_t old_size = model.size();
        model.resize(wanted, 0);
        // Shrinking pulls back only a position that was within the old data or at its end. From
        // size 100 to 50, position 80 becomes 50, but 120 stays 120.
        if (position <= old_size && position > wanted) position = wanted;
        break;
      }
    }
    // Runs after refused operations too, which proves that they changed nothing.
    uint64_t tell = 0, length = 0;
    Check(io->Tell(&tell) == 0 && tell == position);
    Check(io->GetSize(&length) == 0 && length == model.size());
    Check(bytes.size() == model.size() &&
          (model.empty() || std::memcmp(bytes.data(), model.data(), model.size()) == 0));
  }
  return 0;
}
