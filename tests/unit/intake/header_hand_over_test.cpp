// A hand-over's payload: the URL with a browser's request headers and file name as text lines
// after the sender's deadline, and the lines and sizes it refuses.

#include "intake/header_hand_over.h"

#include <gtest/gtest.h>

#include "intake/hand_over.h"

namespace tolvane {
namespace {

TEST(HandOverText, TextRoundTrip) {
    BrowserRequest request;
    request.url = "https://h.example/f.iso";
    request.cookie = "s=1; t=2";
    request.referrer = "https://h.example/page";
    request.userAgent = "Browser/1.0 (X11; Linux)";
    request.fileName = "the browser's name.iso";
    const std::string text = EncodeHandOverText(request);
    EXPECT_EQ(text,
              "https://h.example/f.iso\nCookie: s=1; t=2\nReferer: https://h.example/page\n"
              "User-Agent: Browser/1.0 (X11; Linux)\nFile-Name: the browser's name.iso\n");
    std::optional<HandOverText> back = DecodeHandOverText(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->headers.originUrl, request.url);
    EXPECT_EQ(back->headers.lines, (std::vector<std::string>{"Cookie: s=1; t=2",
                                                             "Referer: https://h.example/page",
                                                             "User-Agent: Browser/1.0 (X11; Linux)"}));
    EXPECT_EQ(back->fileName, request.fileName);

    BrowserRequest bare;
    bare.url = "http://h.example/f";
    EXPECT_EQ(EncodeHandOverText(bare), "http://h.example/f\n");
    ASSERT_TRUE(DecodeHandOverText("http://h.example/f\n"));
    EXPECT_TRUE(DecodeHandOverText("http://h.example/f\n")->headers.lines.empty());
    EXPECT_TRUE(DecodeHandOverText("http://h.example/f\n")->fileName.empty());
}

TEST(HandOverText, BrokenTextIsRefusedWhole) {
    const std::string url = "http://h.example/f\n";
    const char* cases[] = {
        "",
        "http://h.example/f",                             // no final line feed
        "\nCookie: a=b\n",                                // no URL
        "http://h.example/f\nCookie: a=b",                // last line unended
        "http://h.example/f\nAuthorization: Basic eA==\n",  // not one of the four
        "http://h.example/f\ncookie: a=b\n",              // names as written, nothing else
        "http://h.example/f\nCookie: a=b\nCookie: c=d\n",  // repeated
        "http://h.example/f\nFile-Name: a\nFile-Name: b\n",
        "http://h.example/f\nCookie: \n",                 // empty value
        "http://h.example/f\nCookie: a=b\r\n",            // carriage return
        "http://h.example/f\nFile-Name: a\x01.zip\n",     // control byte
        "http://h.example/f\n\n",                          // empty line
    };
    for (const char* text : cases) EXPECT_FALSE(DecodeHandOverText(text)) << text;
    EXPECT_FALSE(DecodeHandOverText(url.substr(0, 7) + std::string(2000, 'a') + "\n"));
    // A blank is no line break: a URL typed by hand comes through as typed.
    ASSERT_TRUE(DecodeHandOverText("http://h.example/a b.zip\n"));
    EXPECT_EQ(DecodeHandOverText("http://h.example/a b.zip\n")->headers.originUrl, "http://h.example/a b.zip");
    EXPECT_FALSE(DecodeHandOverText(url + "Cookie: " + std::string(kBrowserHeaderLimit + 1, 'c') + "\n"));
    EXPECT_TRUE(DecodeHandOverText(url + "Cookie: " + std::string(kBrowserHeaderLimit, 'c') + "\n"));
    EXPECT_FALSE(DecodeHandOverText(url + "File-Name: " + std::string(kBrowserFileNameLimit + 1, 'n') + "\n"));
    EXPECT_TRUE(DecodeHandOverText(url + "File-Name: " + std::string(kBrowserFileNameLimit, 'n') + "\n"));
}

TEST(HandOverPayload, CarriesTheDeadlineAndStaysWithinTheSocketsLimit) {
    BrowserRequest request;
    request.url = "http://h.example/f.zip";
    request.cookie = "secret=1";
    const ipc::Deadline deadline = std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() + std::chrono::seconds(1));
    const std::optional<std::string> payload = EncodeHandOverPayload(request, deadline);
    ASSERT_TRUE(payload);
    const std::optional<HandOverPayload> back = DecodeHandOverPayload(*payload);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->deadline, deadline);
    EXPECT_EQ(back->text.headers.originUrl, request.url);
    EXPECT_EQ(back->text.headers.lines, std::vector<std::string>{"Cookie: secret=1"});

    // Without a deadline (tolvane-send), and cut or broken: refused whole.
    const std::optional<std::string> none = EncodeHandOverPayload(request, {});
    ASSERT_TRUE(none && DecodeHandOverPayload(*none));
    EXPECT_FALSE(DecodeHandOverPayload(*none)->deadline);
    EXPECT_FALSE(DecodeHandOverPayload(none->substr(0, none->size() - 1)));
    EXPECT_FALSE(DecodeHandOverPayload(none->substr(0, 5)));

    // Beyond what the socket takes: not made, and not read.
    request.referrer = std::string(ipc::kPayloadLimit, 'r');
    EXPECT_FALSE(EncodeHandOverPayload(request, {}));
    EXPECT_FALSE(DecodeHandOverPayload(std::string(ipc::kPayloadLimit + 1, '\n')));
}

}  // namespace
}  // namespace tolvane
