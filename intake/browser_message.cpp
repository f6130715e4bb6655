#include "intake/browser_message.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "intake/hand_over.h"
#include "platform/http/url.h"

namespace tolvane {
namespace {

// Deeper JSON is refused outright: a real message is one flat object.
constexpr int kDepthLimit = 8;

// Reads until size bytes are in or the input ends; the count read, or the source's failure.
long ReadFully(const ByteSource& source, char* buffer, size_t size) {
    // The source may deliver fewer bytes than asked, so it is called again for the rest. A count
    // below size means the input ended early, which the caller must check for; with size 0 the
    // source is not called at all.
    size_t have = 0;
    while (have < size) {
        long got = source(buffer + have, size - have);
        // Any negative value other than the timeout is reported as a plain failure.
        if (got < 0) return got == kSourceTimedOut ? kSourceTimedOut : kSourceFailed;
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    return static_cast<long>(have);
}

bool HasControlByte(const std::string& text) {
    // Unsigned, because with a signed char the bytes of a UTF-8 sequence would be negative and
    // count as control bytes.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

bool AcceptedUrl(const std::string& url) {
    // Refused before parsing, so no line break or space reaches the code that uses the URL later.
    if (HasControlByte(url) || url.find(' ') != std::string::npos) return false;
    http::ParsedUrl parsed;
    if (!http::ParseUrl(url, parsed) || parsed.server.empty()) return false;
    return parsed.serviceType == http::kServiceHttp || parsed.serviceType == http::kServiceHttps ||
           parsed.serviceType == http::kServiceFtp;
}

// A header value: tabs are fine in it, other control bytes are not.
BrowserMessageError CheckValue(const std::string& value, size_t limit) {
    if (value.size() > limit) return BrowserMessageError::HeaderTooLong;
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return BrowserMessageError::HeaderLineBreak;
    }
    return BrowserMessageError::None;
}

// The string field name of object into out (left empty when absent); false when it is there but
// no string.
bool TakeString(const nlohmann::json& object, const char* name, std::string& out) {
    auto found = object.find(name);
    // A null counts as absent, so an extension may send "cookie": null for a page that has none.
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

}  // namespace

const char* BrowserMessageReason(BrowserMessageError error) {
    switch (error) {
        case BrowserMessageError::None: return "taken";
        case BrowserMessageError::NoLength: return "the message has no length";
        case BrowserMessageError::TooLong: return "the message is longer than 1 MiB";
        case BrowserMessageError::Truncated: return "the message ends before its length";
        case BrowserMessageError::ReadFailed: return "the message could not be read";
        case BrowserMessageError::TimedOut: return "the message did not arrive in time";
        case BrowserMessageError::NotUtf8: return "the message is not UTF-8";
        case BrowserMessageError::NotJson: return "the message is not JSON";
        case BrowserMessageError::NotObject: return "the message is not a JSON object";
        case BrowserMessageError::BadField: return "a field of the message is not a string";
        case BrowserMessageError::NoUrl: return "the message has no URL";
        case BrowserMessageError::UrlNotAccepted: return "the URL is not an http, https or ftp URL";
        case BrowserMessageError::UrlTooLong: return "the URL is 2000 bytes or longer";
        case BrowserMessageError::HeaderTooLong: return "a header is too long";
        case BrowserMessageError::HeaderLineBreak: return "a header holds a line break or control byte";
    }
    // Reached only by a value outside the enumerators; without a default label, a compiler that
    // checks enum switches can point out an enumerator that has no text.
    return "the message was refused";
}

bool IsUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // extra is the number of bytes that follow the lead, value gathers the code point's bits,
        // and least is the smallest code point that needs this length. For e2 82 ac the lead gives
        // 2, the next byte 2 * 64 + 2 = 130, and the last 130 * 64 + 44 = 8364, which is U+20AC
        // and above the least of 0x800.
        int extra = 0;
        uint32_t value = 0;
        uint32_t least = 0;
        if ((lead & 0xe0) == 0xc0) {
            extra = 1, value = lead & 0x1f, least = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            extra = 2, value = lead & 0x0f, least = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            extra = 3, value = lead & 0x07, least = 0x10000;
        } else {
            // A continuation byte without a lead, or a lead of f8 and above.
            return false;
        }
        // The lead itself counts among the bytes left: with 3 left and extra 3, the sequence is
        // cut off. This keeps text[i + k] below inside the text.
        if (text.size() - i <= static_cast<size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            value = (value << 6) | (next & 0x3f);
        }
        // Refuses overlong forms, surrogates and values past the Unicode range. c0 af decodes to
        // 0x2f, a slash, but is below the least of 0x80.
        if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

BrowserMessage ReadBrowserMessage(const ByteSource& source) {
    BrowserMessage result;
    char lengthBytes[4];
    const long got = ReadFully(source, lengthBytes, sizeof lengthBytes);
    if (got < 0) {
        result.error = got == kSourceTimedOut ? BrowserMessageError::TimedOut
                                              : BrowserMessageError::ReadFailed;
        return result;
    }
    // Covers an input that ends at once as well as one that ends within the length.
    if (got < 4) {
        result.error = BrowserMessageError::NoLength;
        return result;
    }
    uint32_t length = 0;
    std::memcpy(&length, lengthBytes, sizeof length);  // the machine's own byte order
    // Checked before the body is allocated, so a length of 0xffffffff does not ask for 4 GiB.
    if (length > kBrowserMessageLimit) {
        result.error = BrowserMessageError::TooLong;
        return result;
    }
    // A length of 0 passes: the body stays empty, nothing more is read, and the parser refuses the
    // empty text as NotJson.
    std::string body(length, '\0');
    const long read = ReadFully(source, body.data(), body.size());
    if (read < 0) {
        result.error = read == kSourceTimedOut ? BrowserMessageError::TimedOut
                                               : BrowserMessageError::ReadFailed;
        return result;
    }
    if (static_cast<size_t>(read) < body.size()) {
        result.error = BrowserMessageError::Truncated;
        return result;
    }
    return ParseBrowserMessage(body);
}

BrowserMessage ParseBrowserMessage(std::string_view body) {
    BrowserMessage result;
    auto fail = [&result](BrowserMessageError error) {
        result.error = error;
        result.request = BrowserRequest{};
        return result;
    };
    if (!IsUtf8(body)) return fail(BrowserMessageError::NotUtf8);

    // The parser itself keeps no call stack per level; the callback stops deep values from being
    // kept at all.
    bool tooDeep = false;
    nlohmann::json::parser_callback_t depthCheck = [&tooDeep](int depth, nlohmann::json::parse_event_t,
                                                              nlohmann::json&) {
        if (depth > kDepthLimit) tooDeep = true;
        return !tooDeep;
    };
    nlohmann::json message = nlohmann::json::parse(body.begin(), body.end(), depthCheck, false);
    if (tooDeep || message.is_discarded()) return fail(BrowserMessageError::NotJson);
    if (!message.is_object()) return fail(BrowserMessageError::NotObject);

    auto ping = message.find("ping");
    if (ping != message.end() && *ping == true && message.find("url") == message.end()) {
        result.ping = true;
        return result;
    }

    BrowserRequest& request = result.request;
    if (!TakeString(message, "url", request.url) || !TakeString(message, "cookie", request.cookie) ||
        !TakeString(message, "referrer", request.referrer) ||
        !TakeString(message, "userAgent", request.userAgent) ||
        !TakeString(message, "fileName", request.fileName)) {
        return fail(BrowserMessageError::BadField);
    }
    if (request.url.empty()) return fail(BrowserMessageError::NoUrl);
    if (request.url.size() >= static_cast<size_t>(kHandOverUrlLimit)) {
        return fail(BrowserMessageError::UrlTooLong);
    }
    if (!AcceptedUrl(request.url)) return fail(BrowserMessageError::UrlNotAccepted);
    for (const std::string* value : {&request.cookie, &request.referrer, &request.userAgent}) {
        BrowserMessageError error = CheckValue(*value, kBrowserHeaderLimit);
        if (error != BrowserMessageError::None) return fail(error);
    }
    BrowserMessageError nameError = CheckValue(request.fileName, kBrowserFileNameLimit);
    if (nameError != BrowserMessageError::None) return fail(nameError);
    return result;
}

namespace {

// Puts the length before the text in the machine's own byte order, as ReadBrowserMessage expects
// it. {"taken":true} is 14 bytes, so a little-endian machine sends 0e 00 00 00 and then the text,
// 18 bytes in all.
std::string Frame(const std::string& text) {
    const uint32_t length = static_cast<uint32_t>(text.size());
    std::string framed(sizeof length, '\0');
    std::memcpy(framed.data(), &length, sizeof length);
    return framed + text;
}

}  // namespace

std::string FrameBrowserAnswer(BrowserAnswer answer, const std::string& reason) {
    const char* word = nullptr;
    switch (answer) {
    case BrowserAnswer::Taken:
        return Frame(R"({"taken":true})");
    case BrowserAnswer::Listed: word = "listed"; break;
    case BrowserAnswer::Full: word = "full"; break;
    case BrowserAnswer::Refused: word = "refused"; break;
    case BrowserAnswer::Unavailable: word = "unavailable"; break;
    }
    const nlohmann::json text = {{"taken", false}, {"answer", word}, {"reason", reason}};
    // Our own texts; anything else that is not UTF-8 is replaced rather than thrown over.
    return Frame(text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string FramePingAnswer(bool connected, const std::string& reason) {
    if (connected) return Frame(R"({"connected":true})");
    const nlohmann::json text = {{"connected", false}, {"reason", reason}};
    return Frame(text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace tolvane
