#include "platform/http/url.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/http/request_url.h"

namespace tolvane::http {
namespace {

struct GoodUrl {
    const char* text;
    int32_t service;
    const char* scheme;
    const char* server;
    const char* object;
    uint16_t port;
    const char* user;
    const char* password;
};

TEST(ParseUrl, SplitsAbsoluteUrls) {
    const GoodUrl cases[] = {
        {"http://example.com/a/b.zip", kServiceHttp, "http", "example.com", "/a/b.zip", 80, "", ""},
        {"HTTP://Example.com", kServiceHttp, "http", "Example.com", "/", 80, "", ""},
        {"https://h:8443/x?y=1&z=2#frag", kServiceHttps, "https", "h", "/x?y=1&z=2", 8443, "", ""},
        {"ftp://u:p@files.example.org/pub/f.iso", kServiceFtp, "ftp", "files.example.org",
         "/pub/f.iso", 21, "u", "p"},
        {"http://h?q=1", kServiceHttp, "http", "h", "/?q=1", 80, "", ""},
        {"http://h#top", kServiceHttp, "http", "h", "/", 80, "", ""},
        {"http://[::1]:8080/v6", kServiceHttp, "http", "::1", "/v6", 8080, "", ""},
        {"https://[2001:db8::7]/", kServiceHttps, "https", "2001:db8::7", "/", 443, "", ""},
        {"http://h:/x", kServiceHttp, "http", "h", "/x", 80, "", ""},
        {"http://us%40er:p%3Aw@h/", kServiceHttp, "http", "h", "/", 80, "us@er", "p:w"},
        {"http://a:b@c@h:81/", kServiceHttp, "http", "h", "/", 81, "a", "b@c"},
        {"http://user@h/", kServiceHttp, "http", "h", "/", 80, "user", ""},
        {"http://h/my file.zip", kServiceHttp, "http", "h", "/my file.zip", 80, "", ""},
        {"file://host/etc/x", kServiceFile, "file", "host", "/etc/x", 0, "", ""},
        {"gopher+x.y-z://h:70/", kServiceOther, "gopher+x.y-z", "h", "/", 70, "", ""},
        {"mms://media/s", kServiceOther, "mms", "media", "/s", 0, "", ""},
    };
    for (const GoodUrl& c : cases) {
        SCOPED_TRACE(c.text);
        ParsedUrl parsed;
        ASSERT_TRUE(ParseUrl(c.text, parsed));
        EXPECT_EQ(parsed.serviceType, c.service);
        EXPECT_EQ(parsed.scheme, c.scheme);
        EXPECT_EQ(parsed.server, c.server);
        EXPECT_EQ(parsed.object, c.object);
        EXPECT_EQ(parsed.port, c.port);
        EXPECT_EQ(parsed.userName, c.user);
        EXPECT_EQ(parsed.password, c.password);
    }
}

TEST(ParseUrl, RefusesTextWithoutSchemeOrHost) {
    const char* cases[] = {
        "",
        "example.com/x",
        "http://",
        "http:///x",
        "/local/path",
        "http://host:99999/",
        "http://host:0/",
        "http://host:abc/",
        "http://host:-1/",
        "http:/host/x",
        "://host/",
        "1http://host/",
        "ht tp://host/",
        "http://[::1/",
        "http://[::1]x/",
        "http://user:pass@/x",
        "http://ho st/",
        "file:///etc/passwd",
        "http://host/a\r\nX-Injected: 1",
        "http://host/\x7f",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        ParsedUrl parsed;
        parsed.server = "left over";
        EXPECT_FALSE(ParseUrl(text, parsed));
        EXPECT_TRUE(parsed.server.empty());
    }
}

TEST(RequestUrl, EscapesWhatARequestLineCannotCarry) {
    EXPECT_EQ(BuildRequestUrl("http", "h", 80, "/a b/%41\"<>|^`{}\\?q=1"),
              "http://h:80/a%20b/%41%22%3C%3E%7C%5E%60%7B%7D%5C?q=1");
    EXPECT_EQ(BuildRequestUrl("http", "h", 81, "/\xc3\xa9\t"), "http://h:81/%C3%A9%09");
    EXPECT_EQ(BuildRequestUrl("https", "::1", 443, "x"), "https://[::1]:443/x");
}

}  // namespace
}  // namespace tolvane::http
