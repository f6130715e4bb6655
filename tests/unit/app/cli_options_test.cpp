// The options of tolvane-cli that take a rate, a checksum or a number of downloads at once.

#include "app/cli/cli_options.h"

#include <gtest/gtest.h>

namespace tolvane::cli {
namespace {

// A suffix multiplies by a power of 1024, in either case for k: "500k" and "500K" both give
// 512000, "2M" gives 2097152. A bare number is bytes, and "0" is a valid rate, not an error.
TEST(ParseRate, AsCurlReadsIt) {
    const std::pair<const char*, int64_t> cases[] = {
        {"0", 0},       {"1000", 1000},         {"500k", 500 * 1024},
        {"500K", 500 * 1024}, {"2M", 2 * 1024 * 1024}, {"1g", 1024LL * 1024 * 1024},
    };
    for (const auto& [text, bytes] : cases) {
        std::string message;
        EXPECT_EQ(ParseRate(text, message), bytes) << text << ": " << message;
    }
}

// Each bad value is a usage error that names the option and what is wrong with it.
TEST(CliOptions, BadRatesAndChecksumsAreNamed) {
    // The near misses matter here: "2MB" fails because a rate ends in at most one suffix letter,
    // and twenty nines are digits but exceed int64_t, so they get "too large" instead of "not a
    // number". A checksum with no URL after it, or a second one before the URL, is refused even
    // when its digits are fine.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--limit-rate", "fast", "u"}, "--limit-rate: rate 'fast' is not a number"},
        {{"--limit-rate", "2MB", "u"}, "--limit-rate: rate '2MB' is not a number"},
        {{"--limit-rate", "-5", "u"}, "--limit-rate: rate '-5' is not a number"},
        {{"--limit-rate", "99999999999999999999", "u"}, "--limit-rate: rate '99999999999999999999' is too large"},
        {{"u", "--limit-rate"}, "--limit-rate needs a value"},
        {{"--checksum", "crc=12", "u"}, "--checksum: unknown checksum algorithm 'crc'"},
        {{"--checksum", "sha-256=abc", "u"}, "--checksum: sha-256 checksum needs 64 hex digits, not 3"},
        {{"--checksum", "zz", "u"}, "--checksum: checksum 'zz' is not hexadecimal"},
        {{"u", "--checksum", "900150983cd24fb0d6963f7d28e17f72"}, "--checksum needs a URL after it"},
        {{"--checksum", "900150983cd24fb0d6963f7d28e17f72", "--checksum",
          "900150983cd24fb0d6963f7d28e17f72", "u"},
         "--checksum given twice for one URL"},
        {{"-j", "0", "u"}, "-j: '0' is not a number from 1 to 5"},
        {{"-j", "6", "u"}, "-j: '6' is not a number from 1 to 5"},
        {{"--downloads-at-once", "12", "u"}, "--downloads-at-once: '12' is not a number from 1 to 5"},
        {{"-j", "two", "u"}, "-j: 'two' is not a number from 1 to 5"},
        {{"u", "-j"}, "-j needs a value"},
    };
    for (const auto& [args, expected] : cases) {
        std::string message;
        EXPECT_FALSE(ParseCliOptions(args, message)) << expected;
        // rfind from position 0 matches only at the start, so the message must begin with the
        // expected text but may go on after it.
        EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
    }
}

TEST(CliOptions, AChecksumBelongsToTheUrlAfterIt) {
    std::string message;
    auto options = ParseCliOptions({"a", "--checksum", "900150983cd24fb0d6963f7d28e17f72", "b",
                                    "--limit-rate", "1M", "c"},
                                   message);
    ASSERT_TRUE(options) << message;
    ASSERT_EQ(options->urls, (std::vector<std::string>{"a", "b", "c"}));
    // checksums runs parallel to urls, with an empty slot for a URL that has none; the size is
    // asserted because the lines below index it.
    ASSERT_EQ(options->checksums.size(), 3u);
    EXPECT_FALSE(options->checksums[0]);
    ASSERT_TRUE(options->checksums[1]);
    // No algorithm was named, so the 32 hex digits (128 bits) alone select MD5.
    EXPECT_EQ(options->checksums[1]->algorithm, DigestAlgorithm::kMd5);
    EXPECT_FALSE(options->checksums[2]);
    // The rate stands between b and c yet is one value for the whole command line, not tied to c.
    EXPECT_EQ(options->limitRate, 1024 * 1024);
}

TEST(CliOptions, DownloadsAtOnceIsOneUnlessGiven) {
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"a", "b"}, 1},
        {{"-j", "3", "a", "b"}, 3},
        {{"a", "--downloads-at-once", "5", "b"}, 5},
    };
    for (const auto& [args, count] : cases) {
        std::string message;
        auto options = ParseCliOptions(args, message);
        ASSERT_TRUE(options) << message;
        EXPECT_EQ(options->downloadsAtOnce, count);
        // Both URLs survive in order wherever the option stands, so its number is never taken for
        // a URL.
        EXPECT_EQ(options->urls, (std::vector<std::string>{"a", "b"}));
    }
}

}  // namespace
}  // namespace tolvane::cli
