/*
 * Runs two extension recognisers over one table of names and URLs, then over a list of known
 * types. The permissive one accepts many more endings and empties its output on a miss, while the
 * strict one leaves its output untouched. Both report a hit in lower case with the dot.
 */
#include "intake/file_extension.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

struct ExtensionCase {
    const char* text;
    bool permissiveHit;
    const char* permissive;  // extension from FindFileExtension ("" on a miss)
    bool strictHit;
    const char* strict;  // extension from FindKnownExtension ("<kept>" on a miss)
};

const ExtensionCase kCases[] = {
    {"a.z", true, ".z", true, ".z"},
    {".z", false, "", false, "<kept>"},  // nothing but an extension
    {"x.tar.gz", true, ".gz", true, ".gz"},
    {"page.HTM", true, ".htm", false, "<kept>"},
    {"page.htm", true, ".htm", false, "<kept>"},
    {"page.html", true, ".html", false, "<kept>"},
    {"a.b.html", true, ".html", false, "<kept>"},
    {"photo.jpeg", false, "", false, "<kept>"},
    {"file.zz", true, ".zz", false, "<kept>"},
    {"file.pdf", true, ".pdf", false, "<kept>"},
    {"pack.RAR", true, ".rar", true, ".rar"},
    {"x.bzip", true, ".bzip", true, ".bzip"},
    {"x.GZIP", true, ".gzip", true, ".gzip"},
    {"s.cgi", true, ".cgi", false, "<kept>"},
    {"a.uu", true, ".uu", true, ".uu"},
    {"a.tz", true, ".tz", true, ".tz"},
    {"a.xy", true, ".xy", false, "<kept>"},
    {".zip", false, "", false, "<kept>"},  // tail must be shorter than the text
    {"s.zip", true, ".zip", true, ".zip"},
    {"http://h/get.php?id=7&f=Pack.ZIP", true, ".zip", true, ".zip"},
    {"http://h/dir/", false, "", false, "<kept>"},
    {"", false, "", false, "<kept>"},
    {"noext", false, "", false, "<kept>"},
};

TEST(FileExtension, RecognisersFollowTheirTables) {
    for (const ExtensionCase& c : kCases) {
        SCOPED_TRACE(c.text);
        // Starts non-empty so that a miss such as "noext" shows the output being cleared.
        std::string permissive = "stale";
        EXPECT_EQ(FindFileExtension(c.text, permissive), c.permissiveHit);
        EXPECT_EQ(permissive, c.permissive);

        // Same marker as in the table: after a miss it must still be here, so a caller can preset
        // a fallback.
        std::string strict = "<kept>";
        EXPECT_EQ(FindKnownExtension(c.text, strict), c.strictHit);
        EXPECT_EQ(strict, c.strict);
    }
}

TEST(FileExtension, EveryKnownTypeIsAlsoFoundByThePermissiveRecogniser) {
    for (const char* ext : {".z", ".gz", ".tz", ".uu", ".exe", ".zip", ".tar", ".rar", ".arj", ".b64",
                            ".bhx", ".arc", ".cab", ".hqx", ".lha", ".lzh", ".mim", ".taz", ".tgz",
                            ".xxe", ".gzip", ".bzip"}) {
        // ".gz" becomes "F.GZ" and must come back as ".gz"; the leading letter is needed because a
        // bare extension is a miss.
        std::string upper = std::string("F") + ext;
        // toupper is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::string strict;
        std::string permissive;
        EXPECT_TRUE(FindKnownExtension(upper, strict)) << upper;
        EXPECT_EQ(strict, ext);
        EXPECT_TRUE(FindFileExtension(upper, permissive)) << upper;
        EXPECT_EQ(permissive, ext);
    }
}

}  // namespace
}  // namespace tolvane
