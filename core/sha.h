// SHA-256 and SHA-1 (FIPS 180-4), incremental, and their lowercase hex texts
// (64 and 40 digits). Where the processor has the SHA instructions the blocks
// are digested with them; elsewhere by portable code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/numbers.h"

// Which code digests the blocks. Best picks the SHA instructions when the
// processor has them; Processor without them falls back to Portable, so any
// choice is safe on any processor.
enum class ShaEngine { Best, Portable, Processor };

// True when this processor has the SHA instructions (and SSSE3, SSE4.1 beside them).
bool ShaInstructionsAvailable();

namespace sha_detail {

using BlockFunction = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);

// The message buffering and padding both digests share (64-byte blocks,
// big-endian 64-bit bit count at the end).
class BlockStream {
public:
    explicit BlockStream(BlockFunction blocks) : blocks_(blocks) {}
    void Update(std::uint32_t* state, const void* data, std::size_t size);
    void Finish(std::uint32_t* state);

private:
    BlockFunction blocks_;
    std::uint64_t length_ = 0;
    std::uint8_t pending_[64];
    std::size_t pendingSize_ = 0;
};

}  // namespace sha_detail

class Sha256 {
public:
    explicit Sha256(ShaEngine engine = ShaEngine::Best);
    void Update(const void* data, std::size_t size);
    // Finishes the digest; the object must not be updated afterwards.
    std::array<std::uint8_t, 32> Finish();
    Text FinishText();

private:
    std::uint32_t state_[8];
    sha_detail::BlockStream stream_;
};

class Sha1 {
public:
    explicit Sha1(ShaEngine engine = ShaEngine::Best);
    void Update(const void* data, std::size_t size);
    // Finishes the digest; the object must not be updated afterwards.
    std::array<std::uint8_t, 20> Finish();
    Text FinishText();

private:
    std::uint32_t state_[5];
    sha_detail::BlockStream stream_;
};

Text Sha256Text(const Bytes& bytes);
Text Sha256Text(const void* data, std::size_t size);
Text Sha1Text(const Bytes& bytes);
Text Sha1Text(const void* data, std::size_t size);
