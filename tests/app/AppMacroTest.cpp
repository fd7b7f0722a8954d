/*
 * Checks the app's shared helpers against tables of inputs and expected results: numbers,
 * durations and dates turned into display text, strings split and wrapped, values copied and
 * edited, and records written as text and read back. The clock and icon helpers read state that a
 * test installs first, a manual device clock or a GlobalVarTable; the others are called directly.
 * The record tests work as a pair: tableTostring fixes one exact text form, and tableLoadstring
 * must accept that form, tolerate extra blanks, and give nil for anything else.
 */
#include "app/AppMacro.h"

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>

#include "app/GlobalVar.h"
#include "engine/base/Clock.h"

using engine::Value;
using Strings = std::vector<std::string>;

TEST(AppMacroNumbers, GroupingByThree) {
    struct Row {
        Value n;
        const char* sep;
        const char* expected;
    };
    // Numeric text is grouped like a number, while nil, booleans and other text give an empty
    // string. Only the whole part is grouped, so the sign and the fraction of 1234.5 stay outside
    // it.
    const Row rows[] = {
        {Value(), ",", ""},
        {0, ",", "0"},
        {999, ",", "999"},
        {1000, ",", "1,000"},
        {1234567, ",", "1,234,567"},
        {1234567, ".", "1.234.567"},
        {int64_t(999999999999999), ",", "999,999,999,999,999"},
        {int64_t(1234567890123456789), ",", "1,234,567,890,123,456,789"},  // exact, not 1.2345678901235e+18
        {-1234567, ",", "-1,234,567"},                                      // not "-,1,234,567"
        {1234.5, ",", "1,234.5"},
        {Value("1234"), ",", "1,234"},
        {Value("abc"), ",", ""},
        {Value(true), ",", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(ovFormatNum1(r.n, r.sep), r.expected) << r.n.dump();
}

TEST(AppMacroNumbers, Thousands) {
    struct Row {
        Value n;
        const char* expected;
    };
    // Unlike ovFormatNum1, input that is not a number gives "0" here.
    const Row rows[] = {{1234567, "1,234,567"}, {-1234, "-1,234"}, {1234.5, "1,234.5"}, {Value("abc"), "0"},
                        {Value(), "0"},        {12, "12"},         {-999, "-999"}};
    for (const auto& r : rows) EXPECT_EQ(formatnumberthousands(r.n), r.expected) << r.n.dump();
    EXPECT_EQ(formatnumberthousands(1234567, " "), "1 234 567");
}

TEST(AppMacroNumbers, ShortForm) {
    struct Row {
        Value n;
        const char* expected;
    };
    // The unit is chosen before rounding to two decimals, so 999999 becomes 999.999K and then
    // 1000K, not 1M. Trailing zeros are dropped: 1999 rounds to 2.00 and shows as 2K. 1005000
    // gives 1M because the double nearest to 1.005 lies just below it.
    const Row rows[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1K"},
        {1234, "1.23K"},
        {1500, "1.5K"},
        {1999, "2K"},
        {12345, "12.35K"},
        {999999, "1000K"},
        {1000000, "1M"},
        {1005000, "1M"},
        {1234567, "1.23M"},
        {int64_t(2500000000), "2.5B"},
        {int64_t(1000000000000000), "1Q"},
        {Value("1500"), "1.5K"},
        {Value(), "0"},
        {Value("chips"), "0"},
        {int64_t(1000000000000000000), "1000Q"},  // beyond the suffix list: stays in Q
        {-1500, "-1.5K"},
    };
    for (const auto& r : rows) EXPECT_EQ(ovFormatNum2(r.n), r.expected) << r.n.dump();
}

TEST(AppMacroNumbers, DurationsAndMinutes) {
    struct Row {
        double s;
        const char* sep;
        const char* expected;
    };
    // Hours are not carried into days and may pass two digits: 360000 s is 100 h. Fractions are
    // cut, not rounded, and negative input counts as zero.
    const Row rows[] = {
        {0, ":", "00:00:00"},     {59, ":", "00:00:59"},     {3725, ":", "01:02:05"},  {86399, ":", "23:59:59"},
        {90000, ":", "25:00:00"}, {360000, ":", "100:00:00"}, {3725, "-", "01-02-05"}, {59.7, ":", "00:00:59"},
        {-5, ":", "00:00:00"},
    };
    for (const auto& r : rows) EXPECT_EQ(ovFormatNum3(r.s, r.sep), r.expected) << r.s;

    // Minutes round up, so 61 seconds already count as 2.
    const std::pair<double, int64_t> minutes[] = {{0, 0}, {1, 1}, {60, 1}, {61, 2}, {3600, 60}};
    for (const auto& [s, m] : minutes) EXPECT_EQ(ovFormatNum5(s), m) << s;

    // 90061 is 86400 + 3600 + 60 + 1, one of each unit. Each part is what the larger units leave,
    // divided by its own unit with the fraction kept: 3661 / 3600, then 61 / 60. Truncating gives
    // the whole units.
    auto parts = ovFormatNum4ge(90061);
    EXPECT_NEAR(parts[0], 90061.0 / 86400, 1e-12);
    EXPECT_NEAR(parts[1], 3661.0 / 3600, 1e-12);
    EXPECT_NEAR(parts[2], 61.0 / 60, 1e-12);
    EXPECT_DOUBLE_EQ(parts[3], 1);
    for (double p : parts) EXPECT_EQ(static_cast<int>(p), 1);
}

TEST(AppMacroNumbers, LocalDates) {
    // The helpers print local dates, so the timestamp is built by mktime in the local zone; a
    // fixed number could fall on another day elsewhere. tm_mon counts from 0, and a negative
    // tm_isdst lets mktime work out daylight saving.
    std::tm tm{};
    tm.tm_year = 2014 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 30;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    int64_t t = std::mktime(&tm);
    EXPECT_EQ(ovGetTimeWithDate(t), "20141230");
    EXPECT_EQ(ovGetTimeWithDate(t, "-"), "2014-12-30");
    EXPECT_EQ(ovFormatNum4(t), "[Dec.30.2014]");
    // mktime writes back into its argument, so it is cleared before reuse. This date checks the
    // leading zero of single-digit months and days.
    tm = {};
    tm.tm_year = 2015 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    t = std::mktime(&tm);
    EXPECT_EQ(ovFormatNum4(t), "[Mar.05.2015]");
    EXPECT_EQ(ovGetTimeWithDate(t), "20150305");
}

TEST(AppMacroTime, ServerCorrectedClock) {
    engine::ManualClock clock(1419897612);
    engine::ScopedDeviceClock useClock(clock);
    EXPECT_EQ(ovGetTime(), 1419897612);  // no GlobalVar yet: the device clock
    GlobalVarTable g;
    GlobalVarGlobal::Install useGlobals(g);
    EXPECT_EQ(ovGetTime(), 1419897612);  // offset not known yet
    // The offset is added to the device clock at each call: 1419897612 - 12 = 1419897600, and 30
    // seconds later 1419897630.
    g.g_time_offset = -12;
    EXPECT_EQ(ovGetTime(), 1419897600);
    clock.advance(30);
    EXPECT_EQ(ovGetTime(), 1419897630);
    g.g_time_offset = 0;  // a known offset of zero is still an offset
    EXPECT_EQ(ovGetTime(), 1419897642);
}

TEST(AppMacroTime, StartUpSeedAndSymbolIcons) {
    // The seed is the decimal text reversed, cut to six digits and read as a number: 1419897612
    // reversed is 2167989141, giving 216798.
    EXPECT_EQ(ovSeedFromClock(1419897612), 216798);
    EXPECT_EQ(ovSeedFromClock(1700000123), 321000);
    EXPECT_EQ(ovSeedFromClock(1700000000), 0);  // "000000" read as a number
    EXPECT_EQ(ovSeedFromClock(42), 24);
    GlobalVarTable g;
    GlobalVarGlobal::Install use(g);
    g.gItemTable[3] = "tiger_item_3.png";
    EXPECT_EQ(getItemIconByType(3), "tiger_item_3.png");
    EXPECT_EQ(getItemIconByType(4), "");
}

TEST(AppMacroTexts, Split) {
    struct Row {
        const char* text;
        Strings expected;
    };
    // Each delimiter adds a piece, empty ones included, so empty text is one empty piece and not
    // an empty list.
    const Row rows[] = {
        {"slots.spin", {"slots", "spin"}}, {"a..b", {"a", "", "b"}}, {"a.", {"a", ""}}, {"", {""}}, {".", {"", ""}},
    };
    for (const auto& r : rows) EXPECT_EQ(ovSplitStr(r.text, "."), r.expected) << r.text;
    EXPECT_EQ(ovSplitStr("a%%b%%c", "%%"), (Strings{"a", "b", "c"}));  // plain, not a pattern
    try {
        ovSplitStr("a.b", "");
        // FAIL returns from the test, so this line is reached only when the call did not throw.
        FAIL() << "an empty delimiter must fail";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "bad delimiter");
    }
}

TEST(AppMacroTexts, CharactersByTheirFirstByte) {
    // The first byte announces the length: 0xC3 starts two bytes, 0xE4 three and 0xF0 four.
    EXPECT_EQ(getStringTable("ab"), (Strings{"a", "b"}));
    EXPECT_EQ(getStringTable("a\xC3\xA9z"), (Strings{"a", "\xC3\xA9", "z"}));
    EXPECT_EQ(getStringTable("\xE4\xBD\xA0\xF0\x9F\x98\x80"), (Strings{"\xE4\xBD\xA0", "\xF0\x9F\x98\x80"}));
    // The literal is in two pieces because a hex escape takes in every hex digit that follows, and
    // 'a' is one.
    EXPECT_EQ(getStringTable("\x80" "a"), (Strings{"\x80", "a"}));  // stray continuation byte: one byte
    EXPECT_EQ(getStringTable("a\xE4\xBD"), (Strings{"a", "\xE4\xBD"}));  // announced more than remains
    EXPECT_TRUE(getStringTable("").empty());
}

TEST(AppMacroTexts, NameShortening) {
    const std::string han = "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C";  // four 3-byte characters
    struct Row {
        std::string name;
        std::optional<int64_t> limit;
        std::string expected;
    };
    // The limit counts bytes, and the cut falls back to a whole character: 7 bytes would split the
    // third Chinese character, so 6 remain. Text exactly at the limit is left alone.
    const Row rows[] = {
        {"Alexander", 6, "Alexan..."},
        {"Bob", 6, "Bob"},
        {"abcdef", 6, "abcdef"},
        {han, 7, han.substr(0, 6) + "..."},
        {"", 6, ""},
        {"x", std::nullopt, "x"},
        {"abc", 0, "..."},
    };
    for (const auto& r : rows) EXPECT_EQ(ovCheckNameLen(r.name, r.limit), r.expected) << r.name;
}

TEST(AppMacroTexts, LineBreaking) {
    const std::string az = "abcdefghijklmnopqrstuvwxyz";
    struct Row {
        std::string text;
        int64_t n;
        std::optional<int> maxRows;
        std::string expected;
        int rows;
    };
    // With n = 12 the first row takes 12 characters and later rows 11, so 26 letters split as 12 +
    // 11 + 3. The last permitted row gets one character, and "..." replaces whatever follows it.
    const Row rows[] = {
        {az, 12, std::nullopt, "abcdefghijkl\nmnopqrstuvw\nxyz", 3},
        {az, 12, 2, "abcdefghijkl\nm...", 2},
        {"abcdefghijklmnopqrstuvwxyz0123456789ABCDEF", 12, 4, "abcdefghijkl\nmnopqrstuvw\nxyz01234567\n8...", 4},
        {"abcdefghijklm", 12, 2, "abcdefghijkl\nm", 2},  // the last character gets no "..."
        {"short", 34, std::nullopt, "short", 1},
        {"", 12, 4, "", 1},
    };
    for (const auto& r : rows) {
        auto [text, count] = checkLengthForNewLine(r.text, r.n, r.maxRows);
        EXPECT_EQ(text, r.expected) << r.text;
        EXPECT_EQ(count, r.rows) << r.text;
    }
    EXPECT_EQ(hString2vString("abc"), "a\nb\nc");
    EXPECT_EQ(hString2vString(""), "");
}

TEST(AppMacroValues, RemoveItemAndCopies) {
    // Without the third argument only the first match goes; with it, all remaining ones do. The
    // list is changed in place, so each call starts from what the last one left.
    Value list = Value::list({1, "a", 1, 2, 1});
    EXPECT_EQ(removeItem(list, 1), 1u);
    EXPECT_EQ(list, Value::list({"a", 1, 2, 1}));
    EXPECT_EQ(removeItem(list, 1, true), 2u);
    EXPECT_EQ(list, Value::list({"a", 2}));
    EXPECT_EQ(removeItem(list, "zzz"), 0u);
    Value notList = 5;
    EXPECT_EQ(removeItem(notList, 5), 0u);

    Value rec = Value::map();
    rec["inner"] = Value::list({1, 2});
    Value copy = ovClone(rec);
    copy["inner"].push(3);
    EXPECT_EQ(rec["inner"].size(), 2u);  // the copy is deep
    EXPECT_TRUE(copyTab(Value()).isMap());
    EXPECT_TRUE(table_is_empty(Value::map()));
    EXPECT_FALSE(table_is_empty(rec));
}

// The record text form.

TEST(RecordText, WritesTheFixedForm) {
    Value chat = Value::map();
    chat["type"] = "CHAT_TYPE_TXT";
    chat["content"] = "Hi";
    EXPECT_EQ(tableTostring(chat), R"(do local ret={["content"]="Hi",["type"]="CHAT_TYPE_TXT"} return ret end)");
    EXPECT_EQ(tableTostring(Value::map()), "do local ret={} return ret end");

    // Keys come out sorted and list items get explicit keys from 1. Nil and object values have no
    // text form, so their keys are left out while the rest is still written.
    Value mixed = Value::map();
    mixed["list"] = Value::list({1, 2.5, true, "x"});
    mixed["neg"] = -3;
    mixed["big"] = 1e20;
    mixed["skip"] = Value();
    mixed["obj"] = Value::object(std::make_shared<int>(1));
    EXPECT_EQ(tableTostring(mixed),
              R"(do local ret={["big"]=1e+20,["list"]={[1]=1,[2]=2.5,[3]=true,[4]="x"},["neg"]=-3} return ret end)");

    Value esc = Value::map();
    // The explicit length keeps the zero byte, which would otherwise end the string. It is written
    // as three digits, so a digit after it could not join the escape.
    esc["t"] = std::string("a\"b\\c\nd\re\0f", 11);
    EXPECT_EQ(tableTostring(esc), "do local ret={[\"t\"]=\"a\\\"b\\\\c\\\nd\\re\\000f\"} return ret end");
    EXPECT_EQ(tableTostring(Value(5)), "");
    // Negative zero is written as 0, so that writing what was read gives the same text.
    EXPECT_EQ(tableTostring(Value::list({-0.0})), "do local ret={[1]=0} return ret end");
}

TEST(RecordText, ReadsBackWhatItWrote) {
    Value chat = Value::map();
    chat["type"] = "CHAT_TYPE_QUICK_EMO";
    chat["content"] = "3";
    EXPECT_EQ(tableLoadstring(tableTostring(chat)), chat);

    Value deep = Value::map();
    deep["name"] = std::string("quote\" back\\ nl\n cr\r nul\0 utf8 \xC3\xA9", 34);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it survives only if whole
    // numbers are read as integers.
    deep["nums"] = Value::list({0, -7, 0.25, 1e-7, int64_t(9007199254740993)});
    deep["flags"] = Value::list({true, false});
    deep["nested"] = Value::map();
    deep["nested"]["empty"] = Value::map();
    deep["nested"]["list"] = Value::list({Value::list({"a"}), Value::map()});
    Value back = tableLoadstring(tableTostring(deep));
    EXPECT_EQ(back, deep) << back.dump();
    EXPECT_TRUE(back["nums"].at(4).isInt());
    EXPECT_EQ(back["nums"].at(4).asInt(), int64_t(9007199254740993));
}

TEST(RecordText, AcceptsBlanksAndTheUsualEscapes) {
    // Digit escapes are decimal, so \65 is 'A'.
    Value v = tableLoadstring("  do\n local\tret = {\n [\"a\"] = \"x\\ty\\nz\\65\\0\" ,\r\n [2] = 1.5e3 ,[\"b\"]={ }\n}\n return ret\nend \n");
    ASSERT_TRUE(v.isMap()) << v.dump();
    EXPECT_EQ(v["a"].text(), std::string("x\ty\nzA\0", 7));
    EXPECT_EQ(v["2"], Value(1500.0));  // a number key outside a 1..n run: its number text
    EXPECT_TRUE(v["b"].isMap());

    // Keys that fill 1..n make a list whatever their order, and a repeated key keeps its last
    // value.
    EXPECT_EQ(tableLoadstring("do local ret={[2]=\"b\",[1]=\"a\"} return ret end"), Value::list({"a", "b"}));
    EXPECT_EQ(tableLoadstring("do local ret={[1]=\"a\",[1]=\"c\"} return ret end"), Value::list({"c"}));
}

TEST(RecordText, AnythingElseGivesNothing) {
    // Only literals and nested tables under bracketed keys are accepted. The rows include calls,
    // expressions, trailing commas, words run together, an escape above 255 and a number too large
    // for a double; each must give nil for the whole text, not a partial record.
    const char* bad[] = {
        "",
        "   ",
        "return {}",
        "do local ret={} return ret end x",
        "do local ret={} return ret end; os.exit()",
        "do local ret={} return ret end--",
        "do local ret={[\"a\"]=os.exit()} return ret end",
        "do local ret={[\"a\"]=print} return ret end",
        "do local ret={[\"a\"]=1+1} return ret end",
        "do local ret={a=1} return ret end",
        "do local ret={\"a\"} return ret end",
        "do local ret={[\"a\"]=1,} return ret end",
        "do local ret={[\"a\"]=1 return ret end",
        "do local ret={[\"a\"=1} return ret end",
        "do local ret={[\"a]=1} return ret end",
        "do local ret={[\"a\"]=\"unclosed} return ret end",
        "do local ret={[\"a\"]=\"raw\nbreak\"} return ret end",
        "do local ret={[\"a\"]=\"\\q\"} return ret end",
        "do local ret={[\"a\"]=\"\\999\"} return ret end",
        "do local ret={[\"a\"]='single'} return ret end",
        "do local ret={[\"a\"]=0x10} return ret end",
        "do local ret={[\"a\"]=12abc} return ret end",
        "do local ret={[\"a\"]=1e999} return ret end",
        "do local ret={[\"a\"]=nil} return ret end",
        "do local ret={[\"a\"]=-} return ret end",
        "do local ret={[\"a\"]=1e} return ret end",
        "do local x={} return x end",
        "dolocal ret={} return ret end",
        "do local ret={} returnret end",
        "do local ret={} return ret",
        "do local ret=5 return ret end",
        "do local ret={} end",
    };
    for (const char* text : bad) EXPECT_TRUE(tableLoadstring(text).isNil()) << text;
}

TEST(RecordText, DeepNestingIsRefusedNotACrash) {
    // nested(2) puts {[1]={[1]=1}} between the fixed words. Depth 60 must load and 65 must not;
    // 100000 shows that the limit stops the descent before the stack runs out.
    auto nested = [](int depth) {
        std::string s = "do local ret=";
        for (int i = 0; i < depth; ++i) s += "{[1]=";
        s += "1";
        for (int i = 0; i < depth; ++i) s += "}";
        return s + " return ret end";
    };
    EXPECT_FALSE(tableLoadstring(nested(60)).isNil());
    EXPECT_TRUE(tableLoadstring(nested(65)).isNil());
    EXPECT_TRUE(tableLoadstring(nested(100000)).isNil());
}
