/*
 * Brings checksums from a user's text, a server's header fields and a file's own bytes to one
 * form, lower-case hex beside its algorithm, so that they compare as plain strings. One table of
 * names and hex lengths drives both parsing and naming. User text is checked as hex straight away,
 * while header values go through base64 decoding first and must then have the length their
 * algorithm calls for. File hashing feeds blocks to an OpenSSL context and reports failures as
 * errno values.
 */
#include "platform/digest.h"

#include <sys/stat.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace tolvane {
namespace {

// hexLength is twice the digest's size in bytes: the 32 bytes of a SHA-256 make 64 digits.
struct Named {
    DigestAlgorithm algorithm;
    const char* name;
    const char* undashed;
    size_t hexLength;
};

// The lengths must stay distinct: ParseChecksum finds the algorithm of a bare hex value by length
// alone, and its loop would settle on the last of two equal rows.
constexpr Named kAlgorithms[] = {
    {DigestAlgorithm::kMd5, "md5", "md5", 32},
    {DigestAlgorithm::kSha1, "sha-1", "sha1", 40},
    {DigestAlgorithm::kSha256, "sha-256", "sha256", 64},
    {DigestAlgorithm::kSha512, "sha-512", "sha512", 128},
};

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters because tolower is undefined for a negative char other
    // than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result is a view into the caller's text, so it lives no longer than that text does.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Ignores case but not surrounding blanks, so callers trim first. The pointer leads into the
// static table and stays valid; nullptr means an unknown name.
const Named* ByName(std::string_view name) {
    const std::string lower = Lower(name);
    for (const Named& entry : kAlgorithms) {
        if (lower == entry.name || lower == entry.undashed) return &entry;
    }
    return nullptr;
}

const EVP_MD* Evp(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::kMd5:
            return EVP_md5();
        case DigestAlgorithm::kSha1:
            return EVP_sha1();
        case DigestAlgorithm::kSha256:
            return EVP_sha256();
        case DigestAlgorithm::kSha512:
            return EVP_sha512();
    }
    return nullptr;
}

std::string Hex(const unsigned char* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xf];
    }
    return out;
}

// Base64 (standard alphabet, padding optional) to hex; nullopt for anything else.
std::optional<std::string> Base64ToHex(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    std::vector<unsigned char> bytes;
    // Only the low `held` bits are still to be written out; older ones drift upwards and are
    // masked off. For "TW" the values are 19 and 22, so bits is 1238 with 12 held; shifting right
    // by 4 gives the byte 0x4d and leaves 4 bits for the next character.
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        else return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<unsigned char>((bits >> held) & 0xff));
        }
    }
    // Fewer than 8 bits left at the end are dropped: 43 characters carry 258 bits, which make 32
    // bytes and 2 spare bits.
    return Hex(bytes.data(), bytes.size());
}

// Members "name=value" of a comma-separated field, names lower-cased.
std::vector<std::pair<std::string, std::string_view>> Members(std::string_view field) {
    // The values are views into field, so the text behind it must outlive the list.
    std::vector<std::pair<std::string, std::string_view>> out;
    while (!field.empty()) {
        const size_t comma = field.find(',');
        std::string_view member = Trim(field.substr(0, comma));
        // Moves past the member before it is examined, so that skipping one without '=' still
        // brings the loop nearer its end.
        field = comma == std::string_view::npos ? std::string_view() : field.substr(comma + 1);
        const size_t equals = member.find('=');
        if (equals == std::string_view::npos) continue;
        out.emplace_back(Lower(Trim(member.substr(0, equals))), Trim(member.substr(equals + 1)));
    }
    return out;
}

// The sha-256 member, else the sha-512 one, of a field whose values unwrap() turns into base64.
template <typename Unwrap>
std::optional<Digest> Pick(const std::string& field, Unwrap unwrap) {
    // Looping over the algorithms outside and the members inside makes the preference independent
    // of the order in the field. A sha-256 member that does not decode is passed over, so a
    // sha-512 one can still be used.
    for (DigestAlgorithm wanted : {DigestAlgorithm::kSha256, DigestAlgorithm::kSha512}) {
        for (const auto& [name, value] : Members(field)) {
            const Named* entry = ByName(name);
            if (!entry || entry->algorithm != wanted) continue;
            std::optional<std::string> hex = Base64ToHex(unwrap(value));
            // Valid base64 may still hold the wrong number of bytes: 16 bytes under the name
            // sha-256 give 32 digits, not 64, and are refused.
            if (hex && hex->size() == entry->hexLength) return Digest{wanted, *hex};
        }
    }
    return std::nullopt;
}

}  // namespace

const char* DigestName(DigestAlgorithm algorithm) {
    for (const Named& entry : kAlgorithms) {
        if (entry.algorithm == algorithm) return entry.name;
    }
    return "?";
}

std::string ChecksumMismatchText(const Digest& expected, const std::string& gotHex) {
    return std::string("Checksum mismatch (expected ") + DigestName(expected.algorithm) + "=" +
           expected.hex + ", got " + gotHex + ")";
}

std::optional<Digest> ParseChecksum(std::string_view text, std::string& problem) {
    text = Trim(text);
    const Named* named = nullptr;
    std::string_view hex = text;
    // Without '=' named stays null, and the length decides the algorithm further down.
    if (const size_t equals = text.find('='); equals != std::string_view::npos) {
        named = ByName(text.substr(0, equals));
        if (!named) {
            problem = "unknown checksum algorithm '" + std::string(text.substr(0, equals)) +
                      "' (md5, sha-1, sha-256, sha-512)";
            return std::nullopt;
        }
        hex = text.substr(equals + 1);
    }
    // Comes before the length checks, so "sha-256=" with nothing after it is reported as not
    // hexadecimal.
    if (hex.empty() || !std::all_of(hex.begin(), hex.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        problem = "checksum '" + std::string(hex) + "' is not hexadecimal";
        return std::nullopt;
    }
    if (!named) {
        for (const Named& entry : kAlgorithms) {
            if (entry.hexLength == hex.size()) named = &entry;
        }
        if (!named) {
            problem = "checksum of " + std::to_string(hex.size()) +
                      " hex digits names no algorithm (32 md5, 40 sha-1, 64 sha-256, 128 sha-512)";
            return std::nullopt;
        }
    } else if (hex.size() != named->hexLength) {
        problem = std::string(named->name) + " checksum needs " + std::to_string(named->hexLength) +
                  " hex digits, not " + std::to_string(hex.size());
        return std::nullopt;
    }
    // Lower-cased to match what Hex produces, since digests are compared as strings.
    return Digest{named->algorithm, Lower(hex)};
}

std::optional<Digest> AnnouncedDigest(const std::optional<std::string>& reprDigest,
                                      const std::optional<std::string>& legacyDigest) {
    if (reprDigest) {
        // Structured field byte sequence: ":base64:".
        auto unwrap = [](std::string_view value) {
            // A lone ':' is both first and last character; the size test keeps it from passing as
            // an enclosed value.
            if (value.size() >= 2 && value.front() == ':' && value.back() == ':') {
                return value.substr(1, value.size() - 2);
            }
            // '!' is outside the base64 alphabet, so Base64ToHex refuses it and Pick moves on to
            // the next member.
            return std::string_view("!");
        };
        // A Repr-Digest field without a usable value does not end the search; the legacy field is
        // still tried.
        if (std::optional<Digest> digest = Pick(*reprDigest, unwrap)) return digest;
    }
    if (legacyDigest) {
        // The base64 text itself may end in '=', which the member split keeps in the value.
        return Pick(*legacyDigest, [](std::string_view value) { return value; });
    }
    return std::nullopt;
}

std::optional<std::string> HashFile(const std::string& path, DigestAlgorithm algorithm,
                                    int* systemError, const HashProgress& progress) {
    int ignored = 0;
    // Binding to a local when the caller passed no pointer lets every later step set error without
    // a null check.
    int& error = systemError ? *systemError : ignored;
    error = 0;
    // Cleared so that a value other than 0 after fopen comes from that call; EIO stands in when
    // none was set.
    errno = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rbe"), std::fclose);
    if (!file) {
        error = errno != 0 ? errno : EIO;
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), Evp(algorithm), nullptr) != 1) {
        error = ENOMEM;
        return std::nullopt;
    }
    struct stat info;
    // Total is 0 when fstat fails, so a progress callback must not divide by it unchecked. It is
    // read once, before the loop, and done can pass it if the file grows meanwhile.
    const int64_t total = fstat(fileno(file.get()), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    int64_t done = 0;
    std::vector<char> block(1 << 20);
    size_t n = 0;
    // A file of 3,000,000 bytes normally takes three rounds, of 1,048,576, 1,048,576 and 902,848
    // bytes. An empty file takes none: progress is not called and the result is the digest of
    // empty input.
    while ((n = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
        EVP_DigestUpdate(context.get(), block.data(), n);
        done += static_cast<int64_t>(n);
        if (progress && !progress(done, total)) {
            error = ECANCELED;
            return std::nullopt;
        }
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and without it a partly read file would get a digest.
    if (std::ferror(file.get())) {
        error = errno != 0 ? errno : EIO;
        return std::nullopt;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), out, &length) != 1) {
        error = EIO;
        return std::nullopt;
    }
    return Hex(out, length);
}

}  // namespace tolvane
