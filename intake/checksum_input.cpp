#include "intake/checksum_input.h"

#include <cerrno>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/descriptor.h"

namespace tolvane {
namespace {

// Sidecars looked for beside a target when the user names nothing.
constexpr const char* kSidecars[] = {".sha256", ".sha256sum", ".md5"};

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The algorithm a checksum file's extension names ("md5", "sha-256", ...); empty for none.
std::string AlgorithmOfExtension(const std::string& fileName) {
    const std::string lower = Lower(fileName);
    // The order is free: no extension here is the tail of another, as ".sha256" does not end
    // ".sha256sum".
    static constexpr std::pair<const char*, const char*> kExtensions[] = {
        {".md5", "md5"},       {".md5sum", "md5"},         {".sha1", "sha-1"},
        {".sha1sum", "sha-1"}, {".sha256", "sha-256"},     {".sha256sum", "sha-256"},
        {".sha512", "sha-512"}, {".sha512sum", "sha-512"},
    };
    for (const auto& [extension, algorithm] : kExtensions) {
        const size_t length = std::strlen(extension);
        // The size test comes first because the subtraction would wrap for a name shorter than the
        // extension.
        if (lower.size() >= length && lower.compare(lower.size() - length, length, extension) == 0) {
            return algorithm;
        }
    }
    return std::string();
}

bool ReadWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    // An empty file makes this insertion set failbit on buffer, yet str() still gives an empty
    // text, so the file counts as read.
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// Puts a known algorithm in front, as in "sha-256=HEX"; without one the bare hex is passed on. The
// reason for a refusal is dropped, since callers just go on to the next line.
std::optional<Digest> Parse(const std::string& algorithm, const std::string& hex) {
    std::string ignored;
    return ParseChecksum(algorithm.empty() ? hex : algorithm + "=" + hex, ignored);
}

}  // namespace

std::optional<Digest> DigestFromChecksumFile(const std::string& text, const std::string& checksumFileName,
                                             const std::string& fileName) {
    const std::string byExtension = AlgorithmOfExtension(checksumFileName);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        // BSD: "SHA256 (name) = HEX".
        const size_t open = line.find(" (");
        // The first " (" and the last ") = " bound the name, so "SHA256 (a (1).iso) = HEX" yields
        // "a (1).iso".
        const size_t close = line.rfind(") = ");
        if (open != std::string::npos && close != std::string::npos && close > open) {
            if (line.substr(open + 2, close - open - 2) != fileName) continue;
            if (auto digest = Parse(line.substr(0, open), Trim(line.substr(close + 4)))) return digest;
            continue;
        }
        const size_t space = line.find_first_of(" \t");
        // Without a blank in the line, space is npos and the whole line is taken as the hex text.
        const std::string hex = line.substr(0, space);
        std::string name = space == std::string::npos ? std::string() : Trim(line.substr(space));
        if (!name.empty() && name[0] == '*') name.erase(0, 1);
        // A line without a name fits whatever target is asked for. A name may carry a folder:
        // "iso/setup.iso" fits setup.iso.
        if (!name.empty() && name != fileName && BaseName(name) != fileName) continue;
        // The first fitting line that parses wins; one that does not parse is passed over.
        if (auto digest = Parse(byExtension, hex)) return digest;
    }
    return std::nullopt;
}

std::optional<Digest> ExpectedChecksum(const std::string& input, const std::string& targetPath,
                                       std::string& problem) {
    const std::string given = Trim(input);
    const std::string fileName = BaseName(targetPath);
    std::string text;
    if (given.empty()) {
        for (const char* sidecar : kSidecars) {
            const std::string path = targetPath + sidecar;
            if (!ReadWhole(path, text)) continue;
            // A sidecar without a usable line does not end the search; the next extension is still
            // tried.
            if (auto digest = DigestFromChecksumFile(text, path, fileName)) return digest;
        }
        problem = "No checksum given, and none lies beside " + fileName;
        return std::nullopt;
    }
    std::string parseProblem;
    if (auto digest = ParseChecksum(given, parseProblem)) return digest;
    // A relative name is resolved against the target's folder, not the working directory.
    const std::string path = given[0] == '/' ? given : FolderOf(targetPath) + "/" + given;
    if (!ReadWhole(path, text)) {
        problem = "Not a checksum (" + parseProblem + "), nor a checksum file in the folder";
        return std::nullopt;
    }
    if (auto digest = DigestFromChecksumFile(text, path, fileName)) return digest;
    problem = BaseName(path) + " holds no checksum for " + fileName;
    return std::nullopt;
}

ChecksumCheck CheckFileChecksum(const std::string& input, const std::string& targetPath,
                                const HashProgress& progress) {
    ChecksumCheck check;
    const std::optional<Digest> expected = ExpectedChecksum(input, targetPath, check.text);
    if (!expected) return check;
    int error = 0;
    const std::optional<std::string> got = HashFile(targetPath, expected->algorithm, &error, progress);
    const char* name = DigestName(expected->algorithm);
    if (!got && error == ECANCELED) {
        check.cancelled = true;
        check.text = "Cancelled";
    } else if (!got) {
        check.text = "Cannot read " + targetPath + ": " + std::strerror(error);
    } else if (*got == expected->hex) {
        check.verdict = ChecksumVerdict::kVerified;
        check.text = std::string("Verified (") + name + ")";
    } else {
        check.verdict = ChecksumVerdict::kMismatch;
        check.text = ChecksumMismatchText(*expected, *got);
    }
    return check;
}

}  // namespace tolvane
