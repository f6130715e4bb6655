// Names are cut so the target and every companion name fit the folder's name limit.

#include "intake/name_fit.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "intake/free_target.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using testing::TempDir;

std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Whether text ends on a whole UTF-8 character.
bool WholeCharacters(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + length > text.size()) return false;
        i += length;
    }
    return true;
}

// Makes every name a download into target may write, and the lock; true when all could be.
bool EveryCompanionCanBeMade(const std::string& target) {
    for (const std::string& path : TrackingSetPaths(target)) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            ADD_FAILURE() << "cannot make " << path.size() - target.size() << " bytes past the target";
            return false;
        }
        close(fd);
    }
    for (const std::string& path : TrackingSetPaths(target)) unlink(path.c_str());
    return true;
}

TEST(NameFit, TheBudgetLeavesRoomForTheLongestCompanion) {
    TempDir dir;
    const long limit = pathconf(dir.Path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 0);
    // ".main.ini" is the longest today; a longer one added to the set shrinks the budget.
    EXPECT_GE(LongestCompanionSuffix(), std::string(".main.ini").size());
    EXPECT_EQ(TargetNameBudget(dir.Path()), static_cast<size_t>(limit) - LongestCompanionSuffix());
    EXPECT_EQ(TargetNameBudget(dir.File("missing")), 255 - LongestCompanionSuffix());
}

// Long names, around the limit and past it, with the free-name rule's numbers: every name of
// the download can be made on disk, the type stays, the cut never splits a character.
TEST(NameFit, LongNamesAreCutSoEveryCompanionFits) {
    TempDir dir;
    const size_t budget = TargetNameBudget(dir.Path());
    const struct {
        std::string name;
        int number;
        std::string expected;  // empty: checked by its properties alone
    } cases[] = {
        {"short.bin", 0, "short.bin"},
        {"short.bin", 3, "short.3.bin"},
        {Repeat("b", 243) + ".bin", 0, ""},  // 247 bytes
        {Repeat("b", 247) + ".bin", 0, ""},  // 251
        {Repeat("b", 251) + ".bin", 0, Repeat("b", budget - 4) + ".bin"},  // 255
        {Repeat("b", 251) + ".bin", 1, Repeat("b", budget - 6) + ".1.bin"},
        {Repeat("b", 251) + ".bin", 9999, Repeat("b", budget - 9) + ".9999.bin"},
        {Repeat("b", 600) + ".tar.gz", 0, Repeat("b", budget - 3) + ".gz"},
        {Repeat("b", 251), 0, Repeat("b", budget)},
        {Repeat("b", 251), 2, Repeat("b", budget - 2) + ".2"},
        {"." + Repeat("c", 300), 0, "." + Repeat("c", budget - 1)},  // a leading dot is no type
        {"a." + Repeat("x", 300), 0, "a." + Repeat("x", budget - 2)},  // a type too long is cut
        // Two- and three-byte characters cut at a character's start.
        {Repeat("\xC3\xA9", 130) + ".bin", 0, ""},
        {Repeat("\xC3\xA9", 130) + ".bin", 1, ""},
        {Repeat("\xE2\x82\xAC", 90) + ".pdf", 0, ""},
        {"x" + Repeat("\xE2\x82\xAC", 90) + ".pdf", 0, ""},
        {Repeat("\xF0\x9F\x93\xA6", 70) + ".zip", 7, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " bytes, number " + std::to_string(c.number));
        const std::optional<std::string> fitted = FitFileName(c.name, budget, c.number);
        ASSERT_TRUE(fitted);
        if (!c.expected.empty()) {
            EXPECT_EQ(*fitted, c.expected);
        }
        EXPECT_LE(fitted->size(), budget);
        EXPECT_TRUE(WholeCharacters(*fitted));
        // The cut keeps the start of the name and its type.
        const size_t dot = c.name.rfind('.');
        if (dot != std::string::npos && dot > 0 && c.name.size() - dot < 16) {
            EXPECT_EQ(fitted->substr(fitted->size() - (c.name.size() - dot)), c.name.substr(dot));
        }
        EXPECT_EQ(fitted->substr(0, 1), c.name.substr(0, 1));
        if (c.name.size() > budget) {
            EXPECT_GE(fitted->size() + 3, budget);  // cut no further than needed
        }
        EXPECT_TRUE(EveryCompanionCanBeMade(dir.File(*fitted)));
    }
}

TEST(NameFit, NothingWhenNotOneCharacterIsLeft) {
    EXPECT_EQ(FitFileName("x.bin", 0), std::nullopt);
    EXPECT_EQ(FitFileName("x.bin", 2, 12), std::nullopt);
    EXPECT_EQ(FitFileName("\xE2\x82\xAC.bin", 2), std::nullopt);
    EXPECT_EQ(FitFileName("abc.bin", 3), "abc");
    EXPECT_EQ(FitFileName("abcdef.bin", 6), "ab.bin");
}

// The free-name rule cuts every numbered name to fit: the third download of one long name gets
// a name whose companions all fit too.
TEST(NameFit, NumberedPathsOfALongNameFit) {
    TempDir dir;
    const size_t budget = TargetNameBudget(dir.Path());
    const std::string name = Repeat("n", 253) + ".iso";
    const std::optional<std::string> first = FitTargetPath(dir.File(name));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, dir.File(Repeat("n", budget - 4) + ".iso"));
    const std::optional<std::string> third = FitTargetPath(*first, 2);
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, dir.File(Repeat("n", budget - 6) + ".2.iso"));
    EXPECT_TRUE(EveryCompanionCanBeMade(*third));
}

}  // namespace
}  // namespace tolvane
