/*
 * Exercises a typed key-value store that keeps its data in one JSON file, with a fresh temporary
 * folder for each test. Values are set through one object and then read through a second one built
 * on the same path, so these checks show what reached the disk and not just what sits in memory.
 * The tests cover typed round trips, damaged or unsuitable input, and a save that fails and later
 * succeeds.
 */
#include "engine/platform/UserDefault.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/platform/FileUtils.h"
#include "engine/platform/TempDir.h"

using engine::UserDefault;
using testutil::TempDir;

TEST(UserDefault, EverySetIsOnDiskAtOnceAndReadsBackTyped) {
    TempDir dir;
    engine::FileUtils fu;
    fu.setWritablePath(dir.path());
    const std::string path = UserDefault::defaultFilePath(fu);
    EXPECT_EQ(path, dir.path() + "UserDefault.json");
    {
        UserDefault ud(path);
        EXPECT_EQ(ud.getStringForKey("resversion"), "") << "never saved reads as empty text";
        EXPECT_EQ(ud.getIntegerForKey("bigwin", 7), 7);
        EXPECT_TRUE(ud.setStringForKey("resversion", "1.0.3"));
        // No destructor or flush call needed: a second reader sees the value already.
        EXPECT_EQ(UserDefault(path).getStringForKey("resversion"), "1.0.3");
        EXPECT_TRUE(ud.setIntegerForKey("save_shareTimesKey", 20240131));
        // 2^53 + 1 is the smallest positive integer a double cannot hold, so a store that passed
        // integers through floating point would read back 2^53.
        EXPECT_TRUE(ud.setIntegerForKey("big", int64_t{1} << 53 | 1));
        EXPECT_TRUE(ud.setBoolForKey("on", false));
        EXPECT_TRUE(ud.setDoubleForKey("ratio", 0.375));
        EXPECT_TRUE(ud.setStringForKey("SecondRes", "2"));
        EXPECT_TRUE(ud.setStringForKey("SecondRes", "1"));  // overwrite
    }
    UserDefault back(path);
    EXPECT_EQ(back.getStringForKey("resversion"), "1.0.3");
    EXPECT_EQ(back.getStringForKey("SecondRes"), "1");
    EXPECT_EQ(back.getIntegerForKey("save_shareTimesKey"), 20240131);
    EXPECT_EQ(back.getIntegerForKey("big"), (int64_t{1} << 53) | 1);
    // The default is the opposite of the stored value, so only a real read can give false.
    EXPECT_FALSE(back.getBoolForKey("on", true));
    EXPECT_DOUBLE_EQ(back.getDoubleForKey("ratio"), 0.375);
    EXPECT_EQ(back.getIntegerForKey("ratio"), 0) << "reals convert to integers";
    // A key stored as another kind reads as the default.
    EXPECT_EQ(back.getIntegerForKey("resversion", -1), -1);
    // An integer is not turned into text, although a real does convert to an integer.
    EXPECT_EQ(back.getStringForKey("big", "d"), "d");
    EXPECT_TRUE(back.getBoolForKey("big", true));

    // Deleting is saved at once too, and the other keys stay.
    EXPECT_TRUE(back.deleteValueForKey("resversion"));
    EXPECT_FALSE(UserDefault(path).hasKey("resversion"));
    EXPECT_TRUE(UserDefault(path).hasKey("SecondRes"));
    // The file is plain JSON.
    auto j = nlohmann::json::parse(testutil::slurp(path));
    EXPECT_EQ(j.at("SecondRes"), "1");
}

TEST(UserDefault, DamagedFileStartsEmptyAndUnsavableValuesAreRefused) {
    TempDir dir;
    const std::string path = dir.path() + "kv.json";
    dir.put("kv.json", "{\"a\": 1,");  // cut short
    UserDefault ud(path);
    EXPECT_FALSE(ud.hasKey("a"));
    EXPECT_EQ(testutil::slurp(path), "{\"a\": 1,") << "nothing is written until a set";

    EXPECT_TRUE(ud.setIntegerForKey("a", 2));
    // The bytes FF and FE occur nowhere in valid UTF-8, which JSON text must be.
    EXPECT_FALSE(ud.setStringForKey("bad", std::string("\xff\xfe", 2)));
    // C3 opens a two-byte sequence that never ends, so the rule holds for keys as well as values.
    EXPECT_FALSE(ud.setStringForKey(std::string("\xc3", 1), "bad key"));
    // JSON has no way to write NaN.
    EXPECT_FALSE(ud.setDoubleForKey("nan", std::nan("")));
    EXPECT_FALSE(ud.hasKey("bad"));
    EXPECT_TRUE(ud.setStringForKey("after", "ok")) << "a refused value does not poison later writes";
    EXPECT_EQ(UserDefault(path).getIntegerForKey("a"), 2);

    // Numbers no 64-bit integer holds read as the default.
    dir.put("range.json", R"({"huge": 1e300, "low": -1e300, "wide": 18446744073709551615, "edge": 9223372036854775807})");
    UserDefault range(dir.path() + "range.json");
    EXPECT_EQ(range.getIntegerForKey("huge", 5), 5);
    EXPECT_EQ(range.getIntegerForKey("low", 5), 5);
    EXPECT_EQ(range.getIntegerForKey("wide", 5), 5);
    // This is 2^63 - 1, the top of the range, and must come back exactly; "wide" above is 2^64 -
    // 1, which fits only an unsigned type.
    EXPECT_EQ(range.getIntegerForKey("edge", 5), std::numeric_limits<int64_t>::max());

    dir.put("list.json", "[1,2]");  // valid JSON but not an object
    EXPECT_FALSE(UserDefault(dir.path() + "list.json").hasKey("0"));
}

TEST(UserDefault, WriteFailureIsReportedAndRetried) {
    TempDir dir;
    // The folder "gone" does not exist yet, and the store does not create it.
    const std::string path = dir.path() + "gone/kv.json";
    UserDefault ud(path);
    EXPECT_FALSE(ud.setStringForKey("k", "v"));
    EXPECT_EQ(ud.getStringForKey("k"), "v") << "kept in memory";
    std::filesystem::create_directory(dir.path() + "gone");
    // Saving writes the whole set of values, so storing "n" also puts out "k", left over from the
    // failed save.
    EXPECT_TRUE(ud.setIntegerForKey("n", 1));
    EXPECT_EQ(UserDefault(path).getStringForKey("k"), "v");
}
