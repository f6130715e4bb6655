#pragma once
// What the user typed to check a finished file: the expected checksum itself, or the name of a
// checksum file (a sidecar such as setup.iso.sha256, or a list such as SHA256SUMS) in the
// target's folder. Left empty, a sidecar beside the target is looked for.

#include <optional>
#include <string>

#include "platform/digest.h"

namespace tolvane {

// The expected digest for targetPath; nullopt with problem set when the input names none.
std::optional<Digest> ExpectedChecksum(const std::string& input, const std::string& targetPath,
                                       std::string& problem);

// The digest a checksum file's text gives for fileName: a line "HEX  name" or "HEX *name"
// (coreutils), "ALGO (name) = HEX" (BSD), or a lone HEX. The algorithm comes from the line
// (BSD), from the file's extension (.md5, .sha1, .sha256, .sha256sum, .sha512 ...) or from
// the length of the hex text.
std::optional<Digest> DigestFromChecksumFile(const std::string& text, const std::string& checksumFileName,
                                             const std::string& fileName);

enum class ChecksumVerdict { kVerified, kMismatch, kNotChecked };

struct ChecksumCheck {
    ChecksumVerdict verdict = ChecksumVerdict::kNotChecked;
    std::string text;  // "Verified (sha-256)", "Checksum mismatch (...)" or why none was checked
    bool cancelled = false;  // the progress callback stopped the read
};

// Reads the target once and compares; progress (when given) hears of each block and may stop it.
ChecksumCheck CheckFileChecksum(const std::string& input, const std::string& targetPath,
                                const HashProgress& progress = {});

}  // namespace tolvane
