// What the user types to check a finished file: a checksum, a checksum file, or nothing.

#include "intake/checksum_input.h"

#include <gtest/gtest.h>

#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

// Digest of the three bytes "abc", as is kAbcSha256; the CheckFileChecksum test writes exactly
// that content into its target, so all three have to change together.
constexpr const char* kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";
constexpr const char* kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// Well formed, with 64 hex digits, but not the digest of "abc": a check against it must run to the
// end and report a mismatch, not turn the text down as input.
constexpr const char* kOtherSha256 = "0000000000000000000000000000000000000000000000000000000000000001";

struct FileCase {
    const char* text;
    const char* checksumFile;
    // nullopt when the text yields no digest usable for abc.iso.
    std::optional<Digest> expected;
};

TEST(ChecksumFile, LinesForTheFile) {
    const Digest sha256{DigestAlgorithm::kSha256, kAbcSha256};
    const Digest md5{DigestAlgorithm::kMd5, kAbcMd5};
    // The wanted line comes second and has the "*" that coreutils puts before a name read in
    // binary mode; the star must not count as part of the name.
    const std::string coreutils = std::string(kOtherSha256) + "  other.iso\n" + kAbcSha256 + " *abc.iso\n";
    const std::string bsd = std::string("MD5 (other.iso) = ") + kAbcSha256 + "\nMD5 (abc.iso) = " + kAbcMd5;
    // No file name in the text: it yields the md5 under abc.iso.md5 and nothing under
    // abc.iso.sha256, so the checksum file's own name takes part in the decision.
    const std::string lone = std::string(kAbcMd5) + "\n";
    const std::string pathed = std::string(kAbcSha256) + "  dist/abc.iso\n";
    const std::string otherOnly = std::string(kOtherSha256) + "  other.iso\n";
    const FileCase cases[] = {
        {coreutils.c_str(), "SHA256SUMS", sha256},
        {bsd.c_str(), "CHECKSUMS", md5},
        {lone.c_str(), "abc.iso.md5", md5},
        {pathed.c_str(), "abc.iso.sha256sum", sha256},
        {otherOnly.c_str(), "SHA256SUMS", std::nullopt},
        {lone.c_str(), "abc.iso.sha256", std::nullopt},  // 32 digits are no sha-256
        {"# nothing here\n", "abc.iso.sha256", std::nullopt},
    };
    for (const FileCase& c : cases) {
        EXPECT_EQ(DigestFromChecksumFile(c.text, c.checksumFile, "abc.iso"), c.expected)
            << c.checksumFile << ": " << c.text;
    }
}

// The steps share one folder and their order matters: the check with nothing typed expects no
// sidecar, so it must run before abc.iso.md5 is written.
TEST(CheckFileChecksum, VerifiedMismatchAndNothingToCheck) {
    testing::TempDir dir;
    const std::string target = dir.File("abc.iso");
    testing::WriteFile(target, std::string("abc"));

    ChecksumCheck typed = CheckFileChecksum(std::string("sha-256=") + kAbcSha256, target);
    EXPECT_EQ(typed.verdict, ChecksumVerdict::kVerified);
    EXPECT_EQ(typed.text, "Verified (sha-256)");

    // Typed without a prefix, yet the message names sha-256, so the algorithm has to come from the
    // 64 digits.
    ChecksumCheck wrong = CheckFileChecksum(kOtherSha256, target);
    EXPECT_EQ(wrong.verdict, ChecksumVerdict::kMismatch);
    EXPECT_EQ(wrong.text, std::string("Checksum mismatch (expected sha-256=") + kOtherSha256 +
                              ", got " + kAbcSha256 + ")");

    ChecksumCheck none = CheckFileChecksum("", target);
    EXPECT_EQ(none.verdict, ChecksumVerdict::kNotChecked);
    EXPECT_EQ(none.text, "No checksum given, and none lies beside abc.iso");

    // Nothing typed: the sidecar beside the target is used.
    testing::WriteFile(target + ".md5", std::string(kAbcMd5) + "  abc.iso\n");
    EXPECT_EQ(CheckFileChecksum("  ", target).verdict, ChecksumVerdict::kVerified);

    // A checksum file named by the user, in the target's folder.
    testing::WriteFile(dir.File("SHA256SUMS"), std::string(kOtherSha256) + "  abc.iso\n");
    // The matching .md5 sidecar still lies there, so a mismatch shows that the file the user named
    // was read instead.
    EXPECT_EQ(CheckFileChecksum("SHA256SUMS", target).verdict, ChecksumVerdict::kMismatch);

    // Unusable text must not fall back to the sidecar, which would verify.
    ChecksumCheck neither = CheckFileChecksum("nonsense", target);
    EXPECT_EQ(neither.verdict, ChecksumVerdict::kNotChecked);
    EXPECT_NE(neither.text.find("Not a checksum"), std::string::npos) << neither.text;
}

}  // namespace
}  // namespace tolvane
