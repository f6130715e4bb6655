// The hand-over file that carries a URL with a browser's request headers: its text, the lines it
// refuses, and the file step shared with the plain hand-over.

#include "intake/header_hand_over.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "intake/hand_over.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using testing::FileExists;
using testing::TempDir;

TEST(HeaderPassData, TextRoundTrip) {
    BrowserRequest request;
    request.url = "https://h.example/f.iso";
    request.cookie = "s=1; t=2";
    request.referrer = "https://h.example/page";
    request.userAgent = "Browser/1.0 (X11; Linux)";
    request.fileName = "not carried.iso";
    const std::string text = EncodeHeaderPassData(request);
    EXPECT_EQ(text,
              "https://h.example/f.iso\nCookie: s=1; t=2\nReferer: https://h.example/page\n"
              "User-Agent: Browser/1.0 (X11; Linux)\n");
    std::optional<http::EntryHeaders> back = DecodeHeaderPassData(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->originUrl, request.url);
    EXPECT_EQ(back->lines, (std::vector<std::string>{"Cookie: s=1; t=2",
                                                     "Referer: https://h.example/page",
                                                     "User-Agent: Browser/1.0 (X11; Linux)"}));

    BrowserRequest bare;
    bare.url = "http://h.example/f";
    EXPECT_EQ(EncodeHeaderPassData(bare), "http://h.example/f\n");
    ASSERT_TRUE(DecodeHeaderPassData("http://h.example/f\n"));
    EXPECT_TRUE(DecodeHeaderPassData("http://h.example/f\n")->lines.empty());
}

TEST(HeaderPassData, BrokenTextIsRefusedWhole) {
    const std::string url = "http://h.example/f\n";
    const char* cases[] = {
        "",
        "http://h.example/f",                             // no final line feed
        "\nCookie: a=b\n",                                // no URL
        "http://h.example/f x\n",                         // a space in the URL
        "http://h.example/f\nCookie: a=b",                // last line unended
        "http://h.example/f\nAuthorization: Basic eA==\n",  // not one of the three
        "http://h.example/f\ncookie: a=b\n",              // names as written, nothing else
        "http://h.example/f\nCookie: a=b\nCookie: c=d\n",  // repeated
        "http://h.example/f\nCookie: \n",                 // empty value
        "http://h.example/f\nCookie: a=b\r\n",            // carriage return
        "http://h.example/f\n\n",                          // empty line
    };
    for (const char* text : cases) EXPECT_FALSE(DecodeHeaderPassData(text)) << text;
    EXPECT_FALSE(DecodeHeaderPassData(url.substr(0, 7) + std::string(2000, 'a') + "\n"));
    EXPECT_FALSE(DecodeHeaderPassData(url + "Cookie: " + std::string(kBrowserHeaderLimit + 1, 'c') + "\n"));
    EXPECT_TRUE(DecodeHeaderPassData(url + "Cookie: " + std::string(kBrowserHeaderLimit, 'c') + "\n"));
}

TEST(HeaderPassData, WrittenPrivatelyTakenOnceAndDeleted) {
    TempDir home;
    BrowserRequest request;
    request.url = "http://h.example/f";
    request.cookie = "session=secret";
    std::optional<HeaderPassData> file = WriteHeaderPassData(home.Path(), request);
    ASSERT_TRUE(file);
    const std::string path = PassDataPath(home.Path(), file->fileNumber);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(file->length, static_cast<int32_t>(EncodeHeaderPassData(request).size()));

    // A length that cuts the file short leaves an unended line: nothing is taken, the file goes.
    std::optional<http::EntryHeaders> cut = TakeHeaderPassData(home.Path(), file->fileNumber, file->length - 1);
    EXPECT_FALSE(cut);
    EXPECT_FALSE(FileExists(path));

    file = WriteHeaderPassData(home.Path(), request);
    ASSERT_TRUE(file);
    std::optional<http::EntryHeaders> taken = TakeHeaderPassData(home.Path(), file->fileNumber, file->length);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->lines, std::vector<std::string>{"Cookie: session=secret"});
    EXPECT_FALSE(FileExists(PassDataPath(home.Path(), file->fileNumber)));
    EXPECT_FALSE(TakeHeaderPassData(home.Path(), file->fileNumber, file->length));

    // Past the limit nothing is written at all.
    request.cookie = std::string(kBrowserHeaderLimit, 'c');
    request.referrer = std::string(kHeaderPassDataLimit, 'r');
    EXPECT_FALSE(WriteHeaderPassData(home.Path(), request));
    EXPECT_TRUE(testing::ListFolder(home.Path()).empty());
}

}  // namespace
}  // namespace tolvane
