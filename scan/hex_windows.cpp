/*
 * Counts heap bytes: each vector's capacity times element size, plus samples.
 */
#include "scan/hex_windows.h"

std::size_t HexWindows::MemoryBytes() const
{
    return places_.capacity() * 4 + tags_.capacity() * 2 + bucketStarts_.capacity() * 4 + samples_.MemoryBytes();
}
