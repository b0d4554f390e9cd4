/*
 * Keeps four 64-bit lanes, and each lane takes one 8-byte word of every 32-byte block by xor,
 * multiply and rotate. Add holds a partial block in held_ and passes whole blocks straight from
 * the caller's buffer. Value works on a copy, pads the held tail with zeros, then folds the byte
 * count and all four lanes through Mix. So it can be read mid-stream, and more bytes can be added
 * afterwards.
 */
#include "core/fingerprint.h"

#include <cstring>

namespace {

constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;

std::uint64_t Word(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);  // little-endian on every build
    return word;
}

std::uint64_t Mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

}  // namespace

void Fingerprint::AddBlock(const unsigned char* block)
{
    for (int lane = 0; lane < 4; ++lane) {
        const std::uint64_t h = (lanes_[lane] ^ Word(block + 8 * lane)) * kMultiplier;
        lanes_[lane] = (h << 31) | (h >> 33);
    }
}

void Fingerprint::Add(const void* data, std::size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    bytes_ += size;
    if (heldBytes_ > 0) {
        // With 20 bytes held and 100 added, 12 complete the held block, two blocks come straight
        // from the buffer, and the last 24 are held.
        const std::size_t taken = size < 32 - heldBytes_ ? size : 32 - heldBytes_;
        std::memcpy(held_ + heldBytes_, bytes, taken);
        heldBytes_ += taken;
        bytes += taken;
        size -= taken;
        if (heldBytes_ < 32) return;
        AddBlock(held_);
        heldBytes_ = 0;
    }
    for (; size >= 32; bytes += 32, size -= 32) AddBlock(bytes);
    std::memcpy(held_, bytes, size);
    heldBytes_ = size;
}

std::uint64_t Fingerprint::Value() const
{
    // The tail zero-padded, the length after it: "ab" and "ab\0" differ.
    Fingerprint last = *this;
    if (last.heldBytes_ > 0) {
        std::memset(last.held_ + last.heldBytes_, 0, 32 - last.heldBytes_);
        last.AddBlock(last.held_);
    }
    std::uint64_t h = Mix(bytes_);
    for (const std::uint64_t lane : last.lanes_) h = Mix(h ^ lane) * kMultiplier;
    return Mix(h);
}

Text FingerprintHex(std::uint64_t value)
{
    static const char digits[] = "0123456789abcdef";
    Text hex(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) hex[i] = digits[value & 15];
    return hex;
}
