// A 64-bit fingerprint of a stream of bytes, formed piece by piece as they are
// read: four multiply-xor lanes over 8-byte words, so that it keeps up with a
// read from the file cache. Tells databases apart; no protection against forgery.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text.h"

class Fingerprint {
public:
    void Add(const void* data, std::size_t size);
    std::uint64_t Value() const;  // of every byte added so far
    std::uint64_t Bytes() const { return bytes_; }

private:
    void AddBlock(const unsigned char* block);  // 32 bytes, one word to each lane

    std::uint64_t lanes_[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull,
                               0x082efa98ec4e6c89ull};
    unsigned char held_[32] = {};
    std::size_t heldBytes_ = 0;
    std::uint64_t bytes_ = 0;
};

// The fingerprint as 16 lowercase hex digits.
Text FingerprintHex(std::uint64_t value);
