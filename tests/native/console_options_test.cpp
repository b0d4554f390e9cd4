// The console scanner's command line.
#include <gtest/gtest.h>

#include "console/options.h"

namespace {

// One ConsoleOptions object is passed to each call here, so each check reads only the fields its
// own arguments set.
TEST(ConsoleOptions, DefaultsAndEveryOption)
{
    ConsoleOptions o;
    Text error;
    ASSERT_TRUE(ParseConsoleOptions({}, o, error));
    EXPECT_TRUE(o.md5 && o.attached && o.registry);
    EXPECT_FALSE(o.deleteRegistry || o.noPause || o.quiet || o.help);
    EXPECT_TRUE(o.folder.empty() && o.config.empty() && o.importFile.empty());

    // "--checks registry,md5" leaves attached off: the listed checks replace the default set
    // instead of adding to it.
    ASSERT_TRUE(ParseConsoleOptions({"--config", "c.ini", "--folder", "D:\\x", "--checks",
                                     "registry,md5", "--delete-registry", "--no-pause", "--quiet"},
                                    o, error))
        << error;
    EXPECT_EQ(o.config, "c.ini");
    EXPECT_EQ(o.folder, "D:\\x");
    EXPECT_TRUE(o.md5 && !o.attached && o.registry);
    EXPECT_TRUE(o.deleteRegistry && o.noPause && o.quiet);

    // --note is accepted here because --import comes with it; the refused list shows "--note"
    // alone fails.
    ASSERT_TRUE(ParseConsoleOptions({"--import", "list.hsb", "--note", "甲"}, o, error));
    EXPECT_EQ(o.importFile, "list.hsb");
    EXPECT_TRUE(o.hasNote);
    EXPECT_EQ(o.note, "甲");
    ASSERT_TRUE(ParseConsoleOptions({"--import", "l", "--encoding", "UTF-8"}, o, error));
    EXPECT_EQ(o.encoding, ConsoleOptions::Encoding::Utf8);
    ASSERT_TRUE(ParseConsoleOptions({"--import", "l", "--encoding", "936"}, o, error));
    EXPECT_EQ(o.encoding, ConsoleOptions::Encoding::CodePage936);
    // Without --hash the choice stays Preferred.
    EXPECT_EQ(o.hash, DigestChoice::Preferred);
    const struct {
        Text name;
        DigestChoice choice;
    } hashes[] = {{"md5", DigestChoice::Md5}, {"SHA1", DigestChoice::Sha1}, {"sha-256", DigestChoice::Sha256}};
    // Digest names are matched in any case and with or without a hyphen, as "SHA1" and "sha-256"
    // show.
    for (const auto& h : hashes) {
        ASSERT_TRUE(ParseConsoleOptions({"--import", "l", "--hash", h.name}, o, error)) << error;
        EXPECT_EQ(o.hash, h.choice) << h.name;
    }
    ASSERT_TRUE(ParseConsoleOptions({"--version"}, o, error));
    EXPECT_TRUE(o.version);
}

TEST(ConsoleOptions, BadCommandLinesAreRefusedWithAReason)
{
    // Each line breaks one rule: an unknown word, a missing or empty value, an unknown check, a
    // folder beside --all-drives or --import, a note, encoding or digest without --import, an
    // unsafe or over-long note, an unknown encoding or digest, or a repeated option.
    const std::vector<std::vector<Text>> bad = {
        {"--bogus"},
        {"--folder"},
        {"--folder", ""},
        {"--checks", "md5,disk"},
        {"--checks", ""},
        {"--folder", "a", "--all-drives"},
        {"--import", "x", "--folder", "a"},
        {"--note", "n"},
        {"--import", "x", "--note", "a|b"},
        {"--import", "x", "--note", "a\x1A" "b"},
        {"--import", "x", "--note", "tail\xB0"},
        {"--import", "x", "--note", Text(101, 'n')},
        {"--import", "x", "--encoding", "latin1"},
        {"--encoding", "utf-8"},
        {"--import", "x", "--hash", "sha512"},
        {"--import", "x", "--hash"},
        {"--import", "x", "--hash", "md5", "--hash", "sha1"},
        {"--hash", "sha256"},
        {"--config", "a", "--config", "b"},
        {"scan"},
    };
    for (const auto& args : bad) {
        ConsoleOptions o;
        Text error;
        // args[0] names the failing case in the message; each case holds at least one argument.
        EXPECT_FALSE(ParseConsoleOptions(args, o, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
    ConsoleOptions o;
    Text error;
    // Unlike the refused lines, --help parses successfully.
    EXPECT_TRUE(ParseConsoleOptions({"--help"}, o, error));
    EXPECT_TRUE(o.help);
}

}  // namespace
