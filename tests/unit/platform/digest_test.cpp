// Checksums: how users and servers state them, and the hashing of a file.

#include "platform/digest.h"

#include <gtest/gtest.h>

#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

// Digests of the three bytes "abc", which HashFile is later given as a file. They are in lower
// case because that is the form in which ParseChecksum and HashFile return hex.
constexpr const char* kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";
constexpr const char* kAbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr const char* kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kAbcSha512 =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
// The same digests in base64, as the header fields carry them: 32 bytes make 44 characters with
// one "=" of padding, 64 bytes make 88 with two.
constexpr const char* kAbcSha256Base64 = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
constexpr const char* kAbcSha512Base64 =
    "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==";

// A checksum as a user may type it, with the algorithm and the lower-case hex it must be read as.
struct GoodChecksum {
    std::string text;
    DigestAlgorithm algorithm;
    std::string hex;
};

// A name before "=" is taken in either case, with or without its hyphen. Without a name the count
// of hex digits decides: 32 is MD5, 40 SHA-1, 64 SHA-256 and 128 SHA-512. Surrounding blanks are
// dropped and upper-case digits come back in lower case.
TEST(ParseChecksum, NamedOrGuessedFromLength) {
    const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    const GoodChecksum cases[] = {
        {std::string("md5=") + kAbcMd5, DigestAlgorithm::kMd5, kAbcMd5},
        {std::string("SHA-1=") + kAbcSha1, DigestAlgorithm::kSha1, kAbcSha1},
        {std::string("sha256=") + upper, DigestAlgorithm::kSha256, kAbcSha256},
        {std::string("sha-512=") + kAbcSha512, DigestAlgorithm::kSha512, kAbcSha512},
        {kAbcMd5, DigestAlgorithm::kMd5, kAbcMd5},
        {kAbcSha1, DigestAlgorithm::kSha1, kAbcSha1},
        {" " + upper + " ", DigestAlgorithm::kSha256, kAbcSha256},
        {kAbcSha512, DigestAlgorithm::kSha512, kAbcSha512},
    };
    for (const GoodChecksum& c : cases) {
        std::string problem;
        std::optional<Digest> digest = ParseChecksum(c.text, problem);
        // Stops the test before the dereferences below and prints the parser's own reason.
        ASSERT_TRUE(digest) << c.text << ": " << problem;
        EXPECT_EQ(digest->algorithm, c.algorithm) << c.text;
        EXPECT_EQ(digest->hex, c.hex) << c.text;
    }
}

// The digits are checked before their count: "xyz" is both not hexadecimal and too short for
// SHA-256, and the first of these is reported. An empty value is also called not hexadecimal.
TEST(ParseChecksum, RefusalsNameTheProblem) {
    const std::pair<std::string, std::string> cases[] = {
        {"crc32=0badf00d", "unknown checksum algorithm 'crc32'"},
        {"sha-256=xyz", "'xyz' is not hexadecimal"},
        {"sha-256=", "'' is not hexadecimal"},
        {"abcdef", "6 hex digits names no algorithm"},
        {std::string("sha-256=") + kAbcMd5, "sha-256 checksum needs 64 hex digits, not 32"},
    };
    for (const auto& [text, expected] : cases) {
        std::string problem;
        EXPECT_FALSE(ParseChecksum(text, problem)) << text;
        // Only a part of the message has to match, so the wording around it may change freely.
        EXPECT_NE(problem.find(expected), std::string::npos) << text << " -> " << problem;
    }
}

// The values of the two header fields, empty where the server did not send the field, and the
// digest to be chosen from them.
struct Announcement {
    std::optional<std::string> repr;
    std::optional<std::string> legacy;
    std::optional<Digest> expected;
};

// SHA-256 wins over SHA-512 even when it is listed second, and MD5 is passed over. The newer field
// wraps its base64 in colons while the legacy one has it bare. A value that cannot be decoded in
// the newer field does not end the search, since the legacy field is still used. "AAAA" decodes to
// 3 bytes where SHA-256 needs 32.
TEST(AnnouncedDigest, ReprDigestAndLegacyDigest) {
    const std::string sha256 = std::string(":") + kAbcSha256Base64 + ":";
    const std::string sha512 = std::string(":") + kAbcSha512Base64 + ":";
    const Digest want256{DigestAlgorithm::kSha256, kAbcSha256};
    const Digest want512{DigestAlgorithm::kSha512, kAbcSha512};
    const Announcement cases[] = {
        {"sha-256=" + sha256, std::nullopt, want256},
        {"sha-512=" + sha512 + ", sha-256=" + sha256, std::nullopt, want256},
        {"sha-512=" + sha512, std::nullopt, want512},
        {"md5=:kAFQmDzST7DWlj99KOF/cg==:", std::nullopt, std::nullopt},  // not taken
        {"sha-256=" + std::string(kAbcSha256Base64), std::nullopt, std::nullopt},  // no colons
        {"sha-256=:AAAA:", std::nullopt, std::nullopt},  // too short for its algorithm
        {std::nullopt, std::string("SHA-256=") + kAbcSha256Base64, want256},
        {std::nullopt, std::string("MD5=x, sha-512=") + kAbcSha512Base64, want512},
        {"sha-256=:!!:", std::string("SHA-256=") + kAbcSha256Base64, want256},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Announcement& c : cases) {
        EXPECT_EQ(AnnouncedDigest(c.repr, c.legacy), c.expected)
            << c.repr.value_or("-") << " / " << c.legacy.value_or("-");
    }
}

TEST(HashFile, EachAlgorithmInOneRead) {
    testing::TempDir dir;
    const std::string path = dir.File("abc");
    testing::WriteFile(path, std::vector<char>{'a', 'b', 'c'});
    EXPECT_EQ(HashFile(path, DigestAlgorithm::kMd5), kAbcMd5);
    EXPECT_EQ(HashFile(path, DigestAlgorithm::kSha1), kAbcSha1);
    EXPECT_EQ(HashFile(path, DigestAlgorithm::kSha256), kAbcSha256);
    EXPECT_EQ(HashFile(path, DigestAlgorithm::kSha512), kAbcSha512);
    int error = 0;
    // A file that cannot be opened gives no digest, and the system's error number goes to the
    // optional last argument.
    EXPECT_FALSE(HashFile(dir.File("missing"), DigestAlgorithm::kSha256, &error));
    EXPECT_EQ(error, ENOENT);
}

// Progress hears of every block with the file's size; a false answer stops the read.
TEST(HashFile, ProgressCountsTheBytesAndCanStopTheRead) {
    testing::TempDir dir;
    const std::string path = dir.File("three.bin");
    // Three full blocks of 1 MiB and five bytes more, so that the last block is a short one.
    const std::vector<char> bytes = testing::MakeBytes((3 << 20) + 5, 4);
    testing::WriteFile(path, bytes);
    std::vector<int64_t> seen;
    // The callback gets the running count of bytes hashed so far, not the size of the latest
    // block.
    const auto whole = HashFile(path, DigestAlgorithm::kSha256, nullptr, [&](int64_t done, int64_t total) {
        EXPECT_EQ(total, static_cast<int64_t>(bytes.size()));
        seen.push_back(done);
        return true;
    });
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole, HashFile(path, DigestAlgorithm::kSha256));
    // One call per block: 1048576, 2097152, 3145728, and then 3145733 for the five bytes left
    // over.
    EXPECT_EQ(seen, (std::vector<int64_t>{1 << 20, 2 << 20, 3 << 20, (3 << 20) + 5}));

    int error = 0;
    int calls = 0;
    // The first call returns true (1 < 2) and the second false (2 < 2), so the read ends after two
    // of the four blocks. The caller sees no digest and ECANCELED, which sets a stop apart from a
    // read error.
    EXPECT_FALSE(HashFile(path, DigestAlgorithm::kSha256, &error, [&](int64_t, int64_t) { return ++calls < 2; }));
    EXPECT_EQ(error, ECANCELED);
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tolvane
