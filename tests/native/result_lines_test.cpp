// The result lines of a console scan, their syslog frames and the fingerprint
// of a database's bytes.
#include <gtest/gtest.h>

#include <string>

#include "console/options.h"
#include "console/result_lines.h"
#include "core/fingerprint.h"

namespace {

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t x = 12345;
    // Overwrites the zero fill from a fixed linear congruential sequence, keeping the top byte of
    // each 32-bit state, so every run gets the same bytes.
    for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return bytes;
}

std::uint64_t Whole(const std::string& bytes)
{
    Fingerprint f;
    // One Add of all bytes gives the reference value that the piecewise and altered inputs are
    // compared with.
    f.Add(bytes.data(), bytes.size());
    return f.Value();
}

// The load adds a file in pieces of whatever size the reads return.
TEST(Fingerprint, PiecesOfAnySizeGiveTheValueOfTheWhole)
{
    const std::string bytes = Pattern(1000);
    const std::uint64_t whole = Whole(bytes);
    // The sizes straddle 8, 32 and 64, so pieces end both on and across those boundaries.
    for (const std::size_t piece : {1u, 3u, 7u, 8u, 31u, 32u, 33u, 64u, 999u}) {
        Fingerprint f;
        // The last piece may be shorter: with 7, 142 pieces cover 994 bytes and a final piece of 6
        // follows.
        for (std::size_t at = 0; at < bytes.size(); at += piece) f.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(f.Value(), whole) << piece;
        EXPECT_EQ(f.Bytes(), 1000u);
    }
}

TEST(Fingerprint, SmallChangesGiveAnotherValue)
{
    const std::string base = Pattern(100);
    std::string flipped = base, swapped = base, lanes = base;
    flipped[57] ^= 1;
    std::swap(swapped[0], swapped[1]);
    // Swaps bytes 0-7 with 8-15; both replacements copy from base, so the second still sees the
    // original first word.
    lanes.replace(0, 8, base.substr(8, 8)).replace(8, 8, base.substr(0, 8));  // two lanes' words exchanged
    // Besides changed content, these differ in length only: a trailing zero byte, one byte fewer,
    // all-zero inputs and the empty string.
    const std::string cases[] = {flipped, swapped, lanes, base + '\0', base.substr(0, 99), std::string(32, '\0'),
                                 std::string(64, '\0'), ""};
    for (const std::string& other : cases) EXPECT_NE(Whole(other), Whole(base)) << other.size();
    EXPECT_NE(Whole(std::string(32, '\0')), Whole(std::string(64, '\0')));
    // FingerprintHex writes 16 lowercase hex digits, padded with zeros on the left.
    EXPECT_EQ(FingerprintHex(0x0123456789abcdefull), "0123456789abcdef");
    EXPECT_EQ(FingerprintHex(5), "0000000000000005");
}

TEST(ResultLines, FieldsInTheDocumentedOrderNumberedFromOne)
{
    ResultLines lines("PC-7 \"a\"", "0123456789abcdef0123456789abcdef");
    // Next writes type, host, scanId, seq and version first, then appends its second argument
    // unchanged before the closing brace, so that argument brings its own leading comma; seq
    // counts calls from 1.
    EXPECT_EQ(lines.Next("start", ",\"started\":\"2026-01-02T03:04:05Z\""),
              "{\"type\":\"start\",\"host\":\"PC-7 \\\"a\\\"\",\"scanId\":\"0123456789abcdef0123456789abcdef\","
              "\"seq\":1,\"version\":\"1.2\",\"started\":\"2026-01-02T03:04:05Z\"}");
    EXPECT_EQ(lines.Next("summary", ""),
              "{\"type\":\"summary\",\"host\":\"PC-7 \\\"a\\\"\",\"scanId\":\"0123456789abcdef0123456789abcdef\","
              "\"seq\":2,\"version\":\"1.2\"}");
    const unsigned char random[16] = {0x00, 0x01, 0xab, 0xff, 0x10, 0x20, 0x30, 0x40,
                                      0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0};
    // Each of the 16 bytes becomes two lowercase hex digits, in order.
    EXPECT_EQ(ScanIdOf(random), "0001abff102030405060708090a0b0c0");
    EXPECT_EQ(JsonUtf8String("a\\b\x01\x1f\x7f\xe7\x8e\x8b"), "\"a\\\\b\\u0001\\u001f\x7f\xe7\x8e\x8b\"");
}

TEST(ResultLines, DatabasesAndTheirEntries)
{
    EXPECT_EQ(DatabasesJson({{"size", 3, 12, 0xfeull}, {"md5", 1, 40, 0x0123456789abcdefull}}),
              "[{\"name\":\"size\",\"entries\":3,\"bytes\":12,\"fingerprint\":\"00000000000000fe\"},"
              "{\"name\":\"md5\",\"entries\":1,\"bytes\":40,\"fingerprint\":\"0123456789abcdef\"}]");
    EXPECT_EQ(DatabasesJson({}), "[]");
    const struct {
        const char* text;
        std::uint64_t entries;
    } sizes[] = {{"", 0}, {"#12#345#6", 3}, {"#12#345#6#", 3}, {"12\r\n345\r\n", 2}, {"*", 0}, {"#1#*#2", 2}};
    for (const auto& c : sizes) EXPECT_EQ(SizeEntries(c.text), c.entries) << c.text;
    // The empty lines between entries are not counted, and the last entry counts without a line
    // end.
    const auto lines = Lines::Of(std::make_shared<const Text>("aaaa|x\r\n\r\nbbbb|y\r\n\r\ncccc|z"));
    EXPECT_EQ(LineEntries(*lines), 3u);
}

TEST(SyslogFrame, HostNamesArePrintableAscii)
{
    const struct {
        std::string host, name;
    } cases[] = {
        {"PC-01", "PC-01"},
        {"my pc", "my_pc"},
        {"a\tb\x7f" "c", "a_b_c"},
        {"\xe7\x8e\x8b" "PC", "PC"},  // a Chinese character left out
        {"\xe7\x8e\x8b", "-"},
        {"", "-"},
        {std::string(300, 'h'), std::string(255, 'h')},
    };
    // Space, tab and 0x7f become "_", bytes of 0x80 and up are dropped, an empty result becomes
    // "-", and bytes past 255 are cut.
    for (const auto& c : cases) EXPECT_EQ(SyslogHostName(c.host), c.name) << c.host;
}

TEST(SyslogFrame, OctetCountedRfc5424MessageWithTheLineAsItIs)
{
    // HostOfLine returns the host unescaped; in the frame it becomes "_PC\1", the Chinese
    // character dropped and the space made "_".
    ResultLines lines("\xe7\x8e\x8b PC\\1", "00000000000000000000000000000001");
    const std::string line = lines.Next("file", ",\"note\":\"\xe7\x94\xb2\"");
    EXPECT_EQ(HostOfLine(line), "\xe7\x8e\x8b PC\\1");
    const std::string message = "<134>1 2026-12-13T15:04:05.007Z _PC\\1 SorvalenScan 4242 result - " + line;
    // The frame is the message's byte count, a space and the message: priority 134, version 1,
    // timestamp with milliseconds, host, app name, process id, "result", "-" and the line
    // unchanged.
    EXPECT_EQ(SyslogFrame(line, Rfc3339Utc(2026, 12, 13, 15, 4, 5, 7), 4242),
              std::to_string(message.size()) + " " + message);
    // A line without a host field is framed with the nil host.
    EXPECT_EQ(SyslogFrame("{}", "T", 1), "37 <134>1 T - SorvalenScan 1 result - {}");
    EXPECT_EQ(HostOfLine("{\"type\":\"x\",\"host\":\"a\\u0009b\\\"\"}"), "a\tb\"");
    // An unterminated host value gives an empty host.
    EXPECT_EQ(HostOfLine("{\"host\":\"cut short"), "");
}

TEST(ConsoleOptions, SendingOptions)
{
    ConsoleOptions o;
    Text error;
    // --send splits into host and port, and plain TCP stays off unless asked for.
    ASSERT_TRUE(ParseConsoleOptions({"--send", "logs.example.org:6514", "--host", "PC-7", "--ca", "ca.pem"}, o, error))
        << error;
    EXPECT_EQ(o.sendHost, "logs.example.org");
    EXPECT_EQ(o.sendPort, 6514);
    EXPECT_EQ(o.host, "PC-7");
    EXPECT_EQ(o.caFile, "ca.pem");
    EXPECT_FALSE(o.plainTcp);
    // The brackets around an IPv6 address are removed before the port is read.
    ASSERT_TRUE(ParseConsoleOptions({"--send", "[::1]:514", "--plain-tcp"}, o, error)) << error;
    EXPECT_EQ(o.sendHost, "::1");
    EXPECT_EQ(o.sendPort, 514);
    EXPECT_TRUE(o.plainTcp);

    // Rejected: a missing, empty, zero, too large or non-numeric port, an empty host, --send
    // twice, --ca or --plain-tcp without --send, both together, an empty --host, and --import with
    // --send.
    const std::vector<std::vector<Text>> bad = {
        {"--send", "host"},          {"--send", "host:"},          {"--send", ":514"},
        {"--send", "host:0"},        {"--send", "host:65536"},     {"--send", "host:5x"},
        {"--send", "h:1", "--send", "h:2"}, {"--ca", "ca.pem"},    {"--plain-tcp"},
        {"--send", "h:1", "--ca", "c", "--plain-tcp"},             {"--host", ""},
        {"--import", "x", "--send", "h:1"},
    };
    for (const auto& args : bad) {
        EXPECT_FALSE(ParseConsoleOptions(args, o, error)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        // Every rejection must also leave a message in error.
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
