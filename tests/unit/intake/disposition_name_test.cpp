#include "intake/disposition_name.h"

#include <gtest/gtest.h>

#include "intake/file_name.h"

namespace tolvane {
namespace {

TEST(DispositionFileName, ReadsTheNameTheServerWrote) {
    struct Case {
        const char* header;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"attachment; filename=\"Report 2026.PDF\"", "Report 2026.PDF"},
        {"inline;filename=plain.bin", "plain.bin"},
        {"attachment; FILENAME = spaced.iso ; size=10", "spaced.iso"},
        {"attachment; filename=\"say \\\"hi\\\".txt\"", "say \"hi\".txt"},
        {"attachment; filename=\"a;b.bin\"; creation-date=x", "a;b.bin"},
        // The extended form wins, in UTF-8 or ISO-8859-1, whatever the order.
        {"attachment; filename=\"ete.txt\"; filename*=UTF-8''%C3%A9t%C3%A9.txt",
         "\xC3\xA9t\xC3\xA9.txt"},
        {"attachment; filename*=iso-8859-1'en'%E9.txt", "\xC3\xA9.txt"},
        // An extended value in a charset nobody can read falls back to the plain one.
        {"attachment; filename*=koi8-r''%E9.txt; filename=\"fallback.txt\"", "fallback.txt"},
        {"attachment", std::nullopt},
        {"attachment; filename=\"\"", std::nullopt},
        {"attachment; name=\"field\"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DispositionFileName(c.header), c.name) << c.header;
}

// What the server wrote, made safe: control characters and the bidirectional controls go, so
// "\u202Etxt.exe" can never show as "exe.txt".
TEST(DispositionFileName, ServerNamesLoseInvisibleCharacters) {
    const struct {
        const char* header;
        const char* name;
    } cases[] = {
        {"attachment; filename*=UTF-8''%E2%80%AEtxt.exe", "txt.exe"},
        {"attachment; filename*=UTF-8''%E2%80%8E%E2%80%8Fa%E2%80%AA%E2%80%AB%E2%80%AC%E2%80%ADb.bin",
         "ab.bin"},
        {"attachment; filename*=UTF-8''%E2%81%A6%E2%81%A7%E2%81%A8x%E2%81%A9.pdf", "x.pdf"},
        {"attachment; filename*=UTF-8''a%0Ab%09c%7F.txt", "abc.txt"},
        {"attachment; filename*=iso-8859-1''n%85l.txt", "nl.txt"},  // C1 control, widened
        {"attachment; filename=\"tab\there.bin\"", "tabhere.bin"},
        // Only controls go; a zero-width space changes no order and stays.
        {"attachment; filename*=UTF-8''%E2%80%8Bzw.bin", "\xE2\x80\x8Bzw.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const std::optional<std::string> given = DispositionFileName(c.header);
        ASSERT_TRUE(given);
        EXPECT_EQ(SuppliedFileName(*given), c.name);
    }
}

}  // namespace
}  // namespace tolvane
