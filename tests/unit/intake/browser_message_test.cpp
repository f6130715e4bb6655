// The native host's reading of a browser's message: the framing and every check, as a table of
// inputs and the verdict each must get; and the answers it frames.

#include "intake/browser_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tolvane {
namespace {

using E = BrowserMessageError;

// Puts the body's size in front of it as four bytes in the machine's own byte order, which is what
// native messaging uses. On a little-endian machine "{}" becomes 02 00 00 00 followed by the two
// characters.
std::string Framed(const std::string& body) {
    const uint32_t length = static_cast<uint32_t>(body.size());
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes + body;
}

// Unlike Framed, takes the length as given, so a test can announce more bytes than the body holds.
std::string WithLength(uint32_t length, const std::string& body) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes + body;
}

// Hands out input in pieces of at most `step` bytes, as a pipe may.
ByteSource From(const std::string& input, size_t step = 3) {
    // The position lives behind a shared pointer so that copies of the returned source go on from
    // the same place, and so that the lambda can advance it without being mutable.
    auto at = std::make_shared<size_t>(0);
    return [input, at, step](char* buffer, size_t size) -> long {
        // With the default step of 3, even the four length bytes take two reads, 3 and then 1, so
        // a reader that expects one call to fill its buffer fails here. Once the input is used up
        // n is 0, which stands for its end.
        const size_t n = std::min({size, step, input.size() - *at});
        std::memcpy(buffer, input.data() + *at, n);
        *at += n;
        return static_cast<long>(n);
    };
}

TEST(BrowserMessage, FramingAndChecks) {
    const std::string longUrl = "http://h.example/" + std::string(2000 - 17, 'a');
    const std::string longestUrl = "http://h.example/" + std::string(1999 - 17, 'a');
    const std::string bigCookie(kBrowserHeaderLimit + 1, 'c');
    const std::string biggestCookie(kBrowserHeaderLimit, 'c');
    // Well-formed JSON: twenty nested arrays inside the object. It can be refused only for its
    // depth, which is reported as NotJson.
    std::string deep = R"({"url":"http://h.example/f","x":)" + std::string(20, '[') +
                       std::string(20, ']') + "}";
    struct Case {
        const char* what;
        std::string input;
        E error;
    };
    const Case cases[] = {
        {"no input at all", "", E::NoLength},
        {"half a length", std::string("\x05\x00", 2), E::NoLength},
        {"length past the end", WithLength(40, R"({"url":"http://h.example/f"})"), E::Truncated},
        {"length over 1 MiB", WithLength(kBrowserMessageLimit + 1, "{}"), E::TooLong},
        {"length of all ones", WithLength(0xffffffffu, "{}"), E::TooLong},
        {"empty body", Framed(""), E::NotJson},
        {"not JSON", Framed("url=http://h.example/f"), E::NotJson},
        {"JSON cut short", Framed(R"({"url":"http://h.example/f")"), E::NotJson},
        {"invalid UTF-8", Framed("{\"url\":\"http://h.example/\xff\"}"), E::NotUtf8},
        {"overlong UTF-8", Framed("{\"url\":\"http://h.example/\xc0\xaf\"}"), E::NotUtf8},
        {"UTF-8 surrogate", Framed("{\"url\":\"http://h.example/\xed\xa0\x80\"}"), E::NotUtf8},
        {"nested too deep", Framed(deep), E::NotJson},
        {"an array", Framed(R"(["http://h.example/f"])"), E::NotObject},
        {"no URL", Framed(R"({"cookie":"a=b"})"), E::NoUrl},
        {"empty URL", Framed(R"({"url":""})"), E::NoUrl},
        {"URL not a string", Framed(R"({"url":7})"), E::BadField},
        {"cookie not a string", Framed(R"({"url":"http://h.example/f","cookie":["a"]})"), E::BadField},
        {"file URL", Framed(R"({"url":"file:///etc/passwd"})"), E::UrlNotAccepted},
        {"javascript URL", Framed(R"j({"url":"javascript:alert(1)"})j"), E::UrlNotAccepted},
        {"no host", Framed(R"({"url":"http:///f"})"), E::UrlNotAccepted},
        {"line break in URL", Framed(R"({"url":"http://h.example/f\nCookie: x"})"), E::UrlNotAccepted},
        {"URL of 2000 bytes", Framed(R"({"url":")" + longUrl + R"("})"), E::UrlTooLong},
        {"cookie too long", Framed(R"({"url":"http://h.example/f","cookie":")" + bigCookie + R"("})"),
         E::HeaderTooLong},
        {"line break in cookie", Framed(R"({"url":"http://h.example/f","cookie":"a=b\r\nX: y"})"),
         E::HeaderLineBreak},
        {"line break in referrer", Framed(R"({"url":"http://h.example/f","referrer":"http://a/\n"})"),
         E::HeaderLineBreak},
        {"NUL in user agent", Framed(R"({"url":"http://h.example/f","userAgent":"A\u0000B"})"),
         E::HeaderLineBreak},
        {"line break in file name", Framed(R"({"url":"http://h.example/f","fileName":"a\nb"})"),
         E::HeaderLineBreak},
        {"plain http", Framed(R"({"url":"http://h.example/f"})"), E::None},
        {"https with everything",
         Framed(R"({"url":"https://h.example/f?a=1","cookie":"s=1; t=2","referrer":"https://h.example/",)"
                R"j("userAgent":"Browser/1.0 (X11)","fileName":"f.zip","other":{"kept":false}})j"),
         E::None},
        {"ftp", Framed(R"({"url":"ftp://h.example/pub/f"})"), E::None},
        {"URL of 1999 bytes", Framed(R"({"url":")" + longestUrl + R"("})"), E::None},
        {"cookie at the limit, tab inside",
         Framed(R"({"url":"http://h.example/f","cookie":"\t)" + biggestCookie.substr(1) + R"("})"), E::None},
        {"null header", Framed(R"({"url":"http://h.example/f","cookie":null})"), E::None},
    };
    for (const Case& c : cases) {
        const BrowserMessage message = ReadBrowserMessage(From(c.input));
        EXPECT_EQ(message.error, c.error) << c.what << ": " << BrowserMessageReason(message.error);
        if (c.error != E::None) {
            // A refused message must not carry a URL, even where the URL itself was fine and
            // another field was at fault.
            EXPECT_TRUE(message.request.url.empty()) << c.what;
            // Compares the texts, not the pointers: an error must not be described in the words
            // used for success.
            EXPECT_STRNE(BrowserMessageReason(c.error), BrowserMessageReason(E::None)) << c.what;
        }
    }
}

TEST(BrowserMessage, FieldsComeThroughAndNothingPastTheMessageIsRead) {
    const std::string body =
        R"({"url":"https://h.example/f","cookie":"s=1","referrer":"https://h.example/p",)"
        R"("userAgent":"UA/1","fileName":"f.iso"})";
    std::string input = Framed(body) + "trailing bytes of a later message";
    size_t consumed = 0;
    // Hands over as much as is asked for, unlike From with its small pieces. A reader that asked
    // for a full buffer would get the trailing bytes as well, and consumed would show it.
    const BrowserMessage message = ReadBrowserMessage([&](char* buffer, size_t size) -> long {
        const size_t n = std::min(size, input.size() - consumed);
        std::memcpy(buffer, input.data() + consumed, n);
        consumed += n;
        return static_cast<long>(n);
    });
    ASSERT_EQ(message.error, E::None);
    // Four length bytes and the body, nothing more: what follows belongs to the next message and
    // must stay in the source.
    EXPECT_EQ(consumed, 4 + body.size());
    EXPECT_EQ(message.request.url, "https://h.example/f");
    EXPECT_EQ(message.request.cookie, "s=1");
    EXPECT_EQ(message.request.referrer, "https://h.example/p");
    EXPECT_EQ(message.request.userAgent, "UA/1");
    EXPECT_EQ(message.request.fileName, "f.iso");
    EXPECT_FALSE(message.ping);
}

TEST(BrowserMessage, AReadErrorAndAPingAreToldApart) {
    EXPECT_EQ(ReadBrowserMessage([](char*, size_t) -> long { return kSourceFailed; }).error,
              E::ReadFailed);
    EXPECT_EQ(ReadBrowserMessage([](char*, size_t) -> long { return kSourceTimedOut; }).error,
              E::TimedOut);
    // A ping has no URL and is still accepted, while an ordinary message without one gives NoUrl,
    // so the ping has to be recognised before the URL is demanded.
    const BrowserMessage ping = ReadBrowserMessage(From(Framed(R"({"ping":true})")));
    EXPECT_EQ(ping.error, E::None);
    EXPECT_TRUE(ping.ping);
}

TEST(BrowserMessage, AnswersAreFramedJson) {
    // A taken download needs no explanation, so the reason passed in must not appear in the
    // answer.
    const std::string taken = FrameBrowserAnswer(BrowserAnswer::Taken, "ignored");
    EXPECT_EQ(taken, Framed(R"({"taken":true})"));
    // Answers are compared byte for byte, so the members' alphabetical order counts, and so does
    // the length, which covers the escaped text: each quote inside the reason takes two bytes.
    EXPECT_EQ(FrameBrowserAnswer(BrowserAnswer::Refused, "the URL is \"odd\""),
              Framed(R"({"answer":"refused","reason":"the URL is \"odd\"","taken":false})"));
    EXPECT_EQ(FrameBrowserAnswer(BrowserAnswer::Listed, "already in the list"),
              Framed(R"({"answer":"listed","reason":"already in the list","taken":false})"));
    EXPECT_EQ(FrameBrowserAnswer(BrowserAnswer::Full, "f"),
              Framed(R"({"answer":"full","reason":"f","taken":false})"));
    EXPECT_EQ(FrameBrowserAnswer(BrowserAnswer::Unavailable, "u"),
              Framed(R"({"answer":"unavailable","reason":"u","taken":false})"));
    // Without a reason the member is left out altogether, not sent as an empty string.
    EXPECT_EQ(FramePingAnswer(true), Framed(R"({"connected":true})"));
    EXPECT_EQ(FramePingAnswer(false, "no window"),
              Framed(R"({"connected":false,"reason":"no window"})"));
}

}  // namespace
}  // namespace tolvane
