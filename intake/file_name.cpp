#include "intake/file_name.h"

#include <cctype>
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

// The length of an invisible character starting at `at` (0 when there is none): a C0 or C1
// control, DEL, or a Unicode bidirectional control (U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069), which would make a name show as something it is not.
size_t InvisibleLength(const std::string& text, size_t at) {
    const auto byte = [&](size_t k) {
        return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    const unsigned char first = byte(at);
    if (first < 0x20 || first == 0x7f) return 1;
    if (first == 0xC2 && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F) return 2;
    if (first != 0xE2) return 0;
    const unsigned char second = byte(at + 1);
    const unsigned char third = byte(at + 2);
    if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE)))
        return 3;
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 3;
    return 0;
}

// Whether a name ends in a type: a dot that is not its first character, followed by letters or
// digits with at least one letter ("a.zip", "x.mp3"; not "v1.5", ".bashrc" or "a.").
bool HasExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size()) return false;
    bool letter = false;
    for (size_t i = dot + 1; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c)) return false;
        letter = letter || std::isalpha(c);
    }
    return letter;
}

// A name as a file may take it: escapes decoded, invisible characters dropped, awkward ones
// replaced.
std::string CleanName(const std::string& text) {
    return ReplaceAwkwardCharacters(StripInvisibleCharacters(DecodeNameEscapes(text)));
}

// The first value of a query ("a=1&file=x.bin") that is itself a file name with a type.
std::optional<std::string> NameFromQuery(const std::string& query) {
    size_t begin = 0;
    while (begin <= query.size()) {
        size_t end = query.find('&', begin);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(begin, end - begin);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos) {
            std::string value = pair.substr(equals + 1);
            for (char& c : value) {
                if (c == '+') c = ' ';
            }
            value = StripInvisibleCharacters(DecodeNameEscapes(value));
            if (value.find_first_of("/\\") == std::string::npos && HasExtension(value) &&
                IsAcceptableFileName(value)) {
                return value;
            }
        }
        begin = end + 1;
    }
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

std::string StripInvisibleCharacters(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (const size_t skip = InvisibleLength(text, i)) {
            i += skip;
            continue;
        }
        out += text[i++];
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
    const std::string address = url.substr(0, url.find('#'));
    const size_t question = address.find('?');
    const std::string path = address.substr(0, question);
    const std::string query = question == std::string::npos ? std::string()
                                                            : address.substr(question + 1);
    // A separator at the very start names nothing.
    const std::optional<size_t> at = LastSeparator(path, 1);
    if (!at) return std::nullopt;
    const std::string segment = CleanName(path.substr(*at + 1));
    if (segment.empty() || !HasExtension(segment)) {
        if (std::optional<std::string> named = NameFromQuery(query)) {
            return ReplaceAwkwardCharacters(*named);
        }
    }
    if (!segment.empty()) return segment;
    // A folder's address ("http://h/dir/") is its index page.
    if (path[*at] == '/') return std::string("index.html");
    return std::nullopt;
}

std::optional<std::string> SuppliedFileName(const std::string& text) {
    std::string name = StripInvisibleCharacters(DecodeNameEscapes(text));
    if (std::optional<size_t> at = LastSeparator(name, 0)) name = name.substr(*at + 1);
    name = ReplaceAwkwardCharacters(name);
    const size_t first = name.find_first_not_of('.');
    name = first == std::string::npos ? std::string() : name.substr(first);
    if (!IsAcceptableFileName(name)) return std::nullopt;
    return name;
}

}  // namespace tolvane
