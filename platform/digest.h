#pragma once
// Checksums of whole files: the algorithms we take, how a user or a server states an expected
// value, and the hashing of a finished file (OpenSSL's EVP does the hashing).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

enum class DigestAlgorithm { kMd5, kSha1, kSha256, kSha512 };

struct Digest {
    DigestAlgorithm algorithm = DigestAlgorithm::kSha256;
    std::string hex;  // lower case
    bool operator==(const Digest&) const = default;
};

// "md5", "sha-1", "sha-256", "sha-512": the names RFC 9530 registers, also used in traces.
const char* DigestName(DigestAlgorithm algorithm);

// "ALGO=HEX" or a bare HEX whose length names the algorithm (32 md5, 40 sha-1, 64 sha-256,
// 128 sha-512). ALGO is one of the names above, with or without the dash, in any case. nullopt
// with problem set when the text is not such a value.
std::optional<Digest> ParseChecksum(std::string_view text, std::string& problem);

// The value a server announced: a Repr-Digest field (RFC 9530, byte sequences in base64) or a
// legacy Digest field ("SHA-256=base64"). sha-256 is taken before sha-512, others are ignored.
std::optional<Digest> AnnouncedDigest(const std::optional<std::string>& reprDigest,
                                      const std::optional<std::string>& legacyDigest);

// "Checksum mismatch (expected sha-256=<hex>, got <hex>)".
std::string ChecksumMismatchText(const Digest& expected, const std::string& gotHex);

// What a request sends to ask for one: sha-256 preferred, sha-512 also taken.
constexpr const char* kWantDigestHeader = "Want-Repr-Digest: sha-256=5, sha-512=3";

// Told after each block read: bytes read so far and the file's size. Returning false stops the
// read (the hash then fails with ECANCELED).
using HashProgress = std::function<bool(int64_t done, int64_t total)>;

// The file's digest in lower-case hex, in one read. nullopt when the file cannot be read;
// systemError (when given) then holds the system's error number.
std::optional<std::string> HashFile(const std::string& path, DigestAlgorithm algorithm,
                                    int* systemError = nullptr, const HashProgress& progress = {});

}  // namespace tolvane
