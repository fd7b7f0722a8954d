// Checksum lists, string helpers, list paths and the version description.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/platform/TempDir.h"
#include "update/Md5List.h"
#include "update/SafePath.h"
#include "update/VersionInfo.h"

namespace {

using kv::Md5Map;

// The number of pieces is the number of separators plus one, so "@a@@" gives four, with empty
// pieces kept at both ends and in between. An empty separator has no meaningful split and yields
// no value, which differs from a list holding one empty string.
TEST(UpdateStrings, SplitTrimLtrim) {
    using V = std::vector<std::string>;
    EXPECT_EQ(kv::split("a@b@c", "@"), V({"a", "b", "c"}));
    EXPECT_EQ(kv::split("@a@@", "@"), V({"", "a", "", ""}));
    EXPECT_EQ(kv::split("", "@"), V({""}));
    EXPECT_EQ(kv::split("a.b", "."), V({"a", "b"}));  // plain, not a pattern
    EXPECT_EQ(kv::split("a<>b<>", "<>"), V({"a", "b", ""}));
    EXPECT_EQ(kv::split("abc", ""), std::nullopt);
    EXPECT_EQ(kv::trim(" \t\r\nx y\n\r \t"), "x y");
    EXPECT_EQ(kv::ltrim(" \t\r\nx y \n"), "x y \n");
    EXPECT_EQ(kv::trim("\v x"), "\v x");  // only the four blanks are trimmed
}

TEST(ChecksumList, ParsesRecords) {
    struct Case {
        const char* name;
        std::string text;
        Md5Map expected;
    };
    // Each row parses into an empty map. In "a@1\rb@2\ra" the third record names a with no @ and
    // so erases the entry the first one made, whereas "a@" keeps the path with an empty checksum.
    // CR, LF and the pair all end a record; the empty record between CR and LF is skipped.
    const Case cases[] = {
        {"CR separated, written form", "\ra.png@11\rdir/b.plist@22", {{"a.png", "11"}, {"dir/b.plist", "22"}}},
        {"CR LF records", "a.png@11\r\ndir/b.plist@22\r\n", {{"a.png", "11"}, {"dir/b.plist", "22"}}},
        {"LF records", "a.png@11\nb@22\n", {{"a.png", "11"}, {"b", "22"}}},
        {"empty records skipped", "\r\r\ra@1\r\r", {{"a", "1"}}},
        {"further @ pieces ignored", "a@1@x@y", {{"a", "1"}}},
        {"empty checksum kept as empty", "a@", {{"a", ""}}},
        {"a record without @ clears its path", "a@1\rb@2\ra", {{"b", "2"}}},
        {"a later record overrides", "a@1\ra@2", {{"a", "2"}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Md5Map m;
        // The function both fills the map passed in and returns the result, so the comparison can
        // use the call itself.
        EXPECT_EQ(kv::md52table(m, c.text), c.expected);
    }
    // Parsing into a filled map merges, record by record.
    Md5Map merged{{"a", "bundle"}, {"b", "bundle"}, {"c", "bundle"}};
    // The leading CR makes an empty record that is skipped. Then a is overwritten, c has no @ and
    // is erased, and b is not named, so its old value stays.
    kv::md52table(merged, "\ra@cache\rc");
    EXPECT_EQ(merged, (Md5Map{{"a", "cache"}, {"b", "bundle"}}));
}

// A checksum that is empty must survive the round trip, so b.txt has to be written with its @;
// without it, reading back would drop the path.
TEST(ChecksumList, WrittenFormReadsBack) {
    Md5Map m{{"res/a.png", "0123abcd"}, {"b.txt", ""}, {"c/d/e.mp3", "ff"}};
    std::string text = kv::md5ListText(m);
    EXPECT_EQ(text.front(), '\r');
    // One CR stands before each of the three records, and none follows the last.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    Md5Map back;
    EXPECT_EQ(kv::md52table(back, text), m);
    EXPECT_EQ(kv::md5ListText({}), "");
}

TEST(ChecksumList, ChecksumsIgnoreLetterCase) {
    EXPECT_TRUE(kv::sameChecksum("9E107D9D372BB6826BD81D3542A419D6", "9ed8c4b7f0fce179af2af2a292eaa124"));
    EXPECT_FALSE(kv::sameChecksum("9ed8c4b7f0fce179af2af2a292eaa124", "9e96b6d825809d6011e50cd9c9403246"));
    // Only letter case is forgiven: a trailing blank makes the values differ, and so does a mere
    // common beginning.
    EXPECT_FALSE(kv::sameChecksum("9e107d9d", "9e107d9d "));
    EXPECT_FALSE(kv::sameChecksum("", "9e"));
}

// Paths are judged piece by piece between slashes. A piece that is exactly "." or ".." or is empty
// gets the path refused, so "a//b" and "a/" fail, while "..a/b.." passes because its dots are only
// part of longer names. Backslashes and control characters are refused wherever they stand.
TEST(ListPath, RefusesWhatCouldLeaveTheFolder) {
    const std::pair<const char*, bool> cases[] = {
        {"a.png", true},
        {"res/hall/map/tile 1.png", true},
        {"..a/b..", true},
        {"", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"..", false},
        {"a\\..\\b", false},
        {"a\\b", false},
        {"a//b", false},
        {"./a", false},
        {"a/./b", false},
        {"a/", false},
        {"\na.png", false},
    };
    for (const auto& [path, ok] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(kv::isSafeListPath(path), ok);
    }
    // The length is given explicitly because a plain literal would end at the zero byte and test
    // only "a", which is acceptable.
    EXPECT_FALSE(kv::isSafeListPath(std::string_view("a\0b", 3)));
    EXPECT_FALSE(kv::isSafeListPath(std::string(1025, 'a')));
    // The limit is inclusive: 1024 characters pass and 1025 do not.
    EXPECT_TRUE(kv::isSafeListPath(std::string(1024, 'a')));
}

// A path can look harmless as text and still lead elsewhere through a link on disk, so this check
// has to follow the links that exist, beyond what isSafeListPath sees.
TEST(ListPath, SymbolicLinksMayNotLeadOutOfTheCache) {
    testutil::TempDir dir;
    namespace fs = std::filesystem;
    std::string cache = dir / "cached_res/";
    fs::create_directories(cache + "inner");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", cache + "out");
    // This link stays within the cache, so the check must judge where a link ends and not refuse
    // links as such.
    fs::create_directory_symlink(cache + "inner", cache + "in");
    // The target does not exist. The link must be refused all the same, since writing through it
    // would create the file outside.
    fs::create_symlink(dir / "outside/file", cache + "file-link");
    // This sibling's name begins with the cache folder's name, so comparing bare string beginnings
    // without the separator would wrongly count it as inside.
    fs::create_directories(dir / "cached_res2");

    EXPECT_TRUE(kv::resolvesInside(cache, "a.png"));
    EXPECT_TRUE(kv::resolvesInside(cache, "new/folder/a.png"));
    EXPECT_TRUE(kv::resolvesInside(cache, "in/a.png"));
    EXPECT_FALSE(kv::resolvesInside(cache, "out/a.png"));
    EXPECT_FALSE(kv::resolvesInside(cache, "out/deeper/a.png"));
    EXPECT_FALSE(kv::resolvesInside(cache, "file-link"));
    EXPECT_FALSE(kv::resolvesInside(cache, "../cached_res2/a.png"));
    // A cache folder that does not exist yet is fine.
    EXPECT_TRUE(kv::resolvesInside(dir / "not-yet/", "a/b.png"));
}

// Slashes stay as separators, as do letters, digits and "-", "_", ".", "~". Other characters are
// encoded byte by byte, so one Chinese character of three UTF-8 bytes becomes three escapes. The
// percent sign is encoded too, or "%e" could be read as the start of an escape.
TEST(ListPath, AddressPiecesAreEncoded) {
    EXPECT_EQ(kv::urlPath("res/hall/a-b_c.~1.png"), "res/hall/a-b_c.~1.png");
    EXPECT_EQ(kv::urlPath("a b?c#d%e"), "a%20b%3Fc%23d%25e");
    EXPECT_EQ(kv::urlPath("\xe4\xb8\xad.png"), "%E4%B8%AD.png");
}

// The description has several elements side by side at the top level, which a strict XML document
// with its single root would not allow, so the reader has to accept them.
TEST(VersionDescription, ReadsTopLevelElements) {
    auto v = kv::readVersionDescription(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<areas><area name=\"x\"/></areas>\n"
        "<resources resversion=\"1.0.7\" appversion=\"0.0.0\">\n  https://cdn.example.test/kv \n</resources>\n");
    ASSERT_TRUE(v.ok());
    ASSERT_TRUE(v.description.areas);
    EXPECT_EQ(v.description.resversion(), std::optional<std::string>("1.0.7"));
    EXPECT_EQ(v.description.appversion(), std::optional<std::string>("0.0.0"));
    // The line break and blanks around the address in the element's text are not part of the
    // result.
    EXPECT_EQ(v.description.baseAddress(), std::optional<std::string>("https://cdn.example.test/kv"));

    // Reading succeeds, yet elements nested under another root are not picked up.
    auto nested = kv::readVersionDescription("<root><resources resversion=\"1\"/></root>");
    ASSERT_TRUE(nested.ok());
    EXPECT_FALSE(nested.description.resources);
    EXPECT_FALSE(nested.description.areas);

    // When an element appears twice the last one counts, here with resversion 2.
    auto twice = kv::readVersionDescription("<resources resversion=\"1\"/><resources resversion=\"2\"/>");
    EXPECT_EQ(twice.description.resversion(), std::optional<std::string>("2"));
    EXPECT_EQ(twice.description.baseAddress(), std::nullopt);  // empty element: no base

    // The address is taken only when text comes first in the element; here a child element
    // precedes it, so there is none.
    auto nonText = kv::readVersionDescription("<resources><base/>http://h</resources>");
    EXPECT_EQ(nonText.description.baseAddress(), std::nullopt);

    EXPECT_EQ(kv::readVersionDescription("<resources>").error, "unclosed resources");
}

TEST(VersionDescription, DecidesTheNextStep) {
    using kv::UpdateStep;
    using O = std::optional<std::string>;
    struct Case {
        const char* name;
        O res, app;
        const char* savedRes;
        const char* savedSecond;
        UpdateStep expected;
    };
    // An absent resversion differs from an empty one: absent leads to an update even when nothing
    // is saved, while empty equals the empty saved value and starts the game. With resversion 6
    // against a saved 5 and second package state "1", the resource update goes first. Version
    // comparison is by text, so "0.0.00" does not match "0.0.0".
    const Case cases[] = {
        {"same versions", O("5"), O("0.0.0"), "5", "", UpdateStep::RunRoot},
        {"new resource version", O("6"), O("0.0.0"), "5", "", UpdateStep::Update},
        {"first start", O("6"), O("0.0.0"), "", "", UpdateStep::Update},
        {"no resversion updates every time", std::nullopt, O("0.0.0"), "", "", UpdateStep::Update},
        {"empty resversion equals nothing saved", O(""), O("0.0.0"), "", "", UpdateStep::RunRoot},
        {"second package asked for", O("5"), O("0.0.0"), "5", "1", UpdateStep::UpdateSecond},
        {"second package already fetched", O("5"), O("0.0.0"), "5", "2", UpdateStep::RunRoot},
        {"resource update before the second package", O("6"), O("0.0.0"), "5", "1", UpdateStep::Update},
        {"another app version", O("5"), O("0.0.1"), "5", "", UpdateStep::StoreAlert},
        {"app version compared as text", O("5"), O("0.0.00"), "5", "", UpdateStep::StoreAlert},
        {"no appversion", O("5"), std::nullopt, "5", "", UpdateStep::StoreAlert},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::decideUpdate(c.res, c.app, "0.0.0", c.savedRes, c.savedSecond), c.expected);
    }
}

// An address needs a lower-case http or https scheme and a host that is not empty. Blanks and line
// breaks are refused, as a line break in an address could otherwise add lines to the request.
TEST(VersionDescription, OnlyHttpAddressesAreFetched) {
    EXPECT_TRUE(kv::isFetchableAddress("http://127.0.0.1:8080"));
    EXPECT_TRUE(kv::isFetchableAddress("https://cdn.example.test/base"));
    EXPECT_FALSE(kv::isFetchableAddress("file:///etc"));
    EXPECT_FALSE(kv::isFetchableAddress("ftp://h"));
    EXPECT_FALSE(kv::isFetchableAddress("http://"));
    EXPECT_FALSE(kv::isFetchableAddress("http:///x"));
    EXPECT_FALSE(kv::isFetchableAddress("http://h/a b"));
    EXPECT_FALSE(kv::isFetchableAddress("http://h/\r\nX: y"));
    EXPECT_FALSE(kv::isFetchableAddress("HTTP://h"));
}

}  // namespace
