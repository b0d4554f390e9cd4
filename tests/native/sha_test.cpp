#include "core/sha.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

enum class Algorithm { Sha256, Sha1 };

const char* Name(Algorithm algorithm)
{
    return algorithm == Algorithm::Sha256 ? "SHA-256" : "SHA-1";
}

const char* Name(ShaEngine engine)
{
    return engine == ShaEngine::Portable ? "portable" : "instructions";
}

// The engines this processor can run: the portable code always, the SHA
// instructions when it has them.
std::vector<ShaEngine> Engines()
{
    std::vector<ShaEngine> engines = {ShaEngine::Portable};
    if (ShaInstructionsAvailable()) engines.push_back(ShaEngine::Processor);
    return engines;
}

// Feeds `bytes` in pieces of the given sizes, over and over; none means whole.
template <class Digest>
Text DigestIn(ShaEngine engine, const std::uint8_t* bytes, std::size_t size,
              const std::vector<std::size_t>& pieces)
{
    Digest digest(engine);
    if (pieces.empty()) {
        digest.Update(bytes, size);
    } else {
        std::size_t done = 0;
        for (std::size_t i = 0; done < size; ++i) {
            const std::size_t piece = std::min(pieces[i % pieces.size()], size - done);
            digest.Update(bytes + done, piece);
            done += piece;
        }
    }
    return digest.FinishText();
}

Text DigestIn(Algorithm algorithm, ShaEngine engine, const void* bytes, std::size_t size,
              const std::vector<std::size_t>& pieces = {})
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    return algorithm == Algorithm::Sha256 ? DigestIn<Sha256>(engine, p, size, pieces)
                                          : DigestIn<Sha1>(engine, p, size, pieces);
}

// Bytes that hit every value, so a sign or masking slip in the loads shows.
std::vector<std::uint8_t> Sample(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

TEST(ShaTest, KnownVectorsOnEveryEngine)
{
    struct Case {
        std::string input;
        const char* sha256;
        const char* sha1;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 448 bits: the padding's length field no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        // 896 bits.
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (ShaEngine engine : Engines()) {
        for (const auto& c : cases) {
            const std::string shown = c.input.size() > 120 ? std::to_string(c.input.size()) + " bytes" : c.input;
            EXPECT_EQ(DigestIn(Algorithm::Sha256, engine, c.input.data(), c.input.size()), c.sha256)
                << Name(engine) << " \"" << shown << '"';
            EXPECT_EQ(DigestIn(Algorithm::Sha1, engine, c.input.data(), c.input.size()), c.sha1)
                << Name(engine) << " \"" << shown << '"';
        }
    }
    // The one-shot functions and the raw digest say the same.
    EXPECT_EQ(Sha256Text("abc", 3), cases[1].sha256);
    EXPECT_EQ(Sha1Text(Bytes{'a', 'b', 'c'}), cases[1].sha1);
    EXPECT_EQ(Sha256Text(nullptr, 0), cases[0].sha256);
    Sha256 raw;
    raw.Update("abc", 3);
    const auto bytes = raw.Finish();
    EXPECT_EQ(bytes.front(), 0xba);
    EXPECT_EQ(bytes.back(), 0xad);
}

TEST(ShaTest, EveryLengthUpTo300WholeAndInPieces)
{
    // The digests of Sample(0) .. Sample(300), each as its hex text, digested in
    // turn; the expected values come from an independent implementation. Every
    // place the padding can fall within one or two blocks is covered.
    const struct {
        Algorithm algorithm;
        const char* ofAll;
    } expected[] = {
        {Algorithm::Sha256, "c912cca15b8ba1a63ca65ddc6b14e2e78a6834bba37d2f3cc0ec9be0ed15a62d"},
        {Algorithm::Sha1, "19c370b9b608d09208ed08026e809de4b86ddb9e"},
    };
    // Pieces that cross the 64-byte blocks at every offset, land exactly on them,
    // and split the pending bytes again before a whole block goes straight through.
    const std::vector<std::vector<std::size_t>> splits = {
        {1}, {3, 61, 64}, {63, 2, 130}, {64}, {0, 7, 0, 65}, {55, 1, 8, 200},
    };
    for (const auto& e : expected) {
        for (ShaEngine engine : Engines()) {
            Sha256 all256;
            Sha1 all1;
            for (std::size_t size = 0; size <= 300; ++size) {
                const std::vector<std::uint8_t> bytes = Sample(size);
                const Text whole = DigestIn(e.algorithm, engine, bytes.data(), size);
                if (e.algorithm == Algorithm::Sha256)
                    all256.Update(whole.data(), whole.size());
                else
                    all1.Update(whole.data(), whole.size());
                for (const auto& pieces : splits) {
                    ASSERT_EQ(DigestIn(e.algorithm, engine, bytes.data(), size, pieces), whole)
                        << Name(e.algorithm) << ' ' << Name(engine) << ", " << size << " bytes, first piece "
                        << pieces[0];
                }
            }
            EXPECT_EQ(e.algorithm == Algorithm::Sha256 ? all256.FinishText() : all1.FinishText(), e.ofAll)
                << Name(e.algorithm) << ' ' << Name(engine);
        }
    }
}

TEST(ShaTest, InstructionsAgreeWithPortableCode)
{
    if (!ShaInstructionsAvailable()) GTEST_SKIP() << "this processor has no SHA instructions";
    std::mt19937 random(20240613);
    std::vector<std::uint8_t> buffer(70000);
    for (auto& b : buffer) b = static_cast<std::uint8_t>(random());
    for (int trial = 0; trial < 200; ++trial) {
        // Unaligned starts and sizes from a single block to over a thousand, so
        // the loops run many blocks per call.
        const std::size_t offset = random() % 16;
        const std::size_t size = trial < 100 ? random() % 300 : random() % (buffer.size() - 16);
        const std::uint8_t* p = buffer.data() + offset;
        for (Algorithm algorithm : {Algorithm::Sha256, Algorithm::Sha1}) {
            ASSERT_EQ(DigestIn(algorithm, ShaEngine::Processor, p, size),
                      DigestIn(algorithm, ShaEngine::Portable, p, size))
                << Name(algorithm) << ", " << size << " bytes at offset " << offset;
        }
    }
    // Every byte value in every position of a block: one bit flipped at a time.
    std::vector<std::uint8_t> block(128, 0);
    for (std::size_t bit = 0; bit < 8 * block.size(); bit += 7) {
        block[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        for (Algorithm algorithm : {Algorithm::Sha256, Algorithm::Sha1}) {
            ASSERT_EQ(DigestIn(algorithm, ShaEngine::Processor, block.data(), block.size()),
                      DigestIn(algorithm, ShaEngine::Portable, block.data(), block.size()))
                << Name(algorithm) << ", bit " << bit;
        }
    }
}

// The first word of a command's output, or empty when it cannot be run.
std::string FirstWordOf(const std::string& command)
{
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::string();
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    if (pclose(pipe) != 0 || !read) return std::string();
    std::string text = line;
    return text.substr(0, text.find_first_of(" \t\r\n"));
}

TEST(ShaTest, AgreesWithOpensslOnRandomFiles)
{
    if (FirstWordOf("openssl version 2>/dev/null").empty()) GTEST_SKIP() << "no openssl here";
    std::mt19937 random(7);
    const std::string path = testing::TempDir() + "sorvalen_sha_test.bin";
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(119), std::size_t(4096),
                             std::size_t(1000003)}) {
        std::vector<std::uint8_t> bytes(size);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        if (size > 0) {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, size, file), size);
        }
        ASSERT_EQ(std::fclose(file), 0);
        for (Algorithm algorithm : {Algorithm::Sha256, Algorithm::Sha1}) {
            const std::string option = algorithm == Algorithm::Sha256 ? "-sha256" : "-sha1";
            const std::string theirs = FirstWordOf("openssl dgst " + option + " -r '" + path + "'");
            ASSERT_FALSE(theirs.empty());
            for (ShaEngine engine : Engines())
                EXPECT_EQ(DigestIn(algorithm, engine, bytes.data(), size), theirs)
                    << Name(algorithm) << ' ' << Name(engine) << ", " << size << " bytes";
        }
    }
    std::remove(path.c_str());
}

}  // namespace
