/*
 * Recognises a file extension by comparing the lower-cased last 2, 3, 4 and then 5 characters of a
 * text, stopping at the first hit. Both public finders run the same Recognise pass; the flag they
 * hand it decides whether endings outside the lists may count too.
 */
#include "intake/file_extension.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tolvane {
namespace {

constexpr std::array<std::string_view, 3> kKnownThree = {".gz", ".tz", ".uu"};
constexpr std::array<std::string_view, 16> kKnownFour = {
    ".exe", ".zip", ".tar", ".rar", ".arj", ".b64", ".bhx", ".arc",
    ".cab", ".hqx", ".lha", ".lzh", ".mim", ".taz", ".tgz", ".xxe"};
constexpr std::array<std::string_view, 2> kKnownFive = {".gzip", ".bzip"};

template <size_t N>
bool OneOf(const std::string& tail, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), std::string_view(tail)) != list.end();
}

// The lower-cased last k characters, or empty when the text is not longer than k.
std::string Tail(const std::string& text, size_t k) {
    // A text that is nothing but an extension gives no tail: ".zip" has 4 characters, so k of 4
    // returns empty and no hit follows.
    if (text.size() <= k) return std::string();
    return LowerCase(text.substr(text.size() - k));
}

// With permissive set, a dot heading the last 3 or 4 characters is enough, so "a.7z" and "a.pdf"
// hit. Tails of 5 must be listed or ".html", so "a.jpeg" misses either way.
bool Recognise(const std::string& text, bool permissive, std::string& found) {
    std::string tail = Tail(text, 2);
    if (tail == ".z") {
        found = tail;
        return true;
    }
    tail = Tail(text, 3);
    if (!tail.empty() && (OneOf(tail, kKnownThree) || (permissive && tail[0] == '.'))) {
        found = tail;
        return true;
    }
    tail = Tail(text, 4);
    if (!tail.empty()) {
        bool hit = OneOf(tail, kKnownFour);
        if (permissive) hit = hit || tail == ".htm" || tail == ".cgi" || tail[0] == '.';
        if (hit) {
            found = tail;
            return true;
        }
    }
    tail = Tail(text, 5);
    if (!tail.empty() && (OneOf(tail, kKnownFive) || (permissive && tail == ".html"))) {
        found = tail;
        return true;
    }
    return false;
}

}  // namespace

std::string LowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool FindFileExtension(std::string text, std::string& extension) {
    std::string found;
    if (Recognise(text, true, found)) {
        extension = found;
        return true;
    }
    extension.clear();
    return false;
}

bool FindKnownExtension(std::string text, std::string& extension) {
    std::string found;
    // Returning before the assignment is what keeps the caller's extension on a miss.
    if (!Recognise(text, false, found)) return false;
    extension = found;
    return true;
}

}  // namespace tolvane
