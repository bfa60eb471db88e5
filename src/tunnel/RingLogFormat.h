#pragma once

#include <QtGlobal>

// Layout of the tunnel service's ring-log file, little-endian throughout:
// magic, a word for the writer, then 50 slots of (int64 nanoseconds since the
// epoch, 512 bytes of text up to the first zero).  A slot time of 0 is empty.
namespace ringlog {

constexpr quint32 kMagic = 0x0BADBABE;
constexpr int kHeaderSize = 8;
constexpr int kSlotCount = 50;
constexpr int kSlotSize = 520;
constexpr int kTextSize = 512;
constexpr int kFileSize = kHeaderSize + kSlotCount * kSlotSize; // 26008

constexpr int slotTimeOffset(int slot) {
    return kHeaderSize + kSlotSize * slot;
}
constexpr int slotTextOffset(int slot) {
    return kHeaderSize + 8 + kSlotSize * slot;
}

static_assert(kFileSize == 26008);

} // namespace ringlog
