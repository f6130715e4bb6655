/*
 * Turns a URL or a supplied name into a single file name by cutting at a separator, decoding
 * escapes and replacing awkward characters. The two public name makers share these helpers, but
 * only SuppliedFileName also strips leading dots and checks the result.
 */
#include "intake/file_name.h"

#include <cstring>

#include "intake/target_naming.h"

namespace tolvane {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// After the last "/", else after the last "\": the position the name starts at.
std::optional<size_t> LastSeparator(const std::string& text, size_t minimum) {
    const size_t slash = text.rfind('/');
    if (slash != std::string::npos && slash >= minimum) return slash;
    const size_t backslash = text.rfind('\\');
    if (backslash != std::string::npos && backslash >= minimum) return backslash;
    return std::nullopt;
}

}  // namespace

std::string DecodeNameEscapes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present, so a "%" among the last two characters is copied as it
        // stands. Decoding is a single pass: "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                const unsigned char byte = static_cast<unsigned char>(high * 16 + low);
                if (byte >= 0x20 && byte != 0x7f && byte != '/' && byte != '\\') {
                    out += static_cast<char>(byte);
                    i += 2;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

std::string ReplaceAwkwardCharacters(std::string name) {
    for (char& c : name) {
        // strchr also matches the terminating zero of its list, so without the first test a zero
        // byte would become "_".
        if (c != '\0' && std::strchr("?:*\"<>|", c)) c = '_';
    }
    return name;
}

std::optional<std::string> NameFromUrl(const std::string& url) {
    // The fragment goes first, so that a "/" inside it is not taken for the last separator.
    const std::string address = url.substr(0, url.find('#'));
    // A separator at the very start names nothing.
    const std::optional<size_t> at = LastSeparator(address, 1);
    if (!at) return std::nullopt;
    // An address ending in "\" gives nothing, while one ending in "/" gives an empty name.
    if (address[*at] == '\\' && *at + 1 >= address.size()) return std::nullopt;
    return ReplaceAwkwardCharacters(DecodeNameEscapes(address.substr(*at + 1)));
}

std::optional<std::string> SuppliedFileName(const std::string& text) {
    std::string name = DecodeNameEscapes(text);
    if (std::optional<size_t> at = LastSeparator(name, 0)) name = name.substr(*at + 1);
    name = ReplaceAwkwardCharacters(name);
    // Dots are stripped after decoding so that an escaped one counts: "/tmp/%2Ebash?rc" becomes
    // ".bash?rc", then ".bash_rc", then "bash_rc".
    const size_t first = name.find_first_not_of('.');
    name = first == std::string::npos ? std::string() : name.substr(first);
    if (!IsAcceptableFileName(name)) return std::nullopt;
    return name;
}

}  // namespace tolvane
