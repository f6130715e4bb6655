#include "intake/disposition_name.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tolvane
