// The direct JSON writer: the text reads back as the same value, matches the JSON library's
// compact form where numbers are not reals, and refuses what JSON cannot carry.
#include "engine/base/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

using engine::Value;

namespace {

std::string write(const Value& v) {
    std::string out;
    EXPECT_TRUE(engine::appendJson(v, out)) << v.dump();
    return out;
}

const char kControls[] = "quote \" back\\slash / tab\t nl\n cr\r bs\b ff\f nul\0 bell\x07 esc\x1b del\x7f";

TEST(JsonWriter, TextMatchesTheLibraryAndReadsBack) {
    Value nested = Value::map();
    nested["list"] = Value::list({1, "two", Value(), false, Value::list({}), Value::map()});
    nested["user_1001"]["userinfo_100000"]["deadLine"] = int64_t{1700000000};
    const Value cases[] = {
        Value(), Value(true), Value(false), Value(0), Value(-42), Value(std::numeric_limits<int64_t>::min()),
        Value(std::numeric_limits<int64_t>::max()), Value(""), Value("plain"),
        Value(std::string(kControls, sizeof kControls - 1)),
        Value("utf-8: \xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb0"), Value::list({}), Value::map(), nested,
    };
    for (const Value& v : cases) {
        const std::string text = write(v);
        EXPECT_EQ(text, v.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::strict));
        bool ok = false;
        EXPECT_EQ(Value::parse(text, &ok), v) << text;
        EXPECT_TRUE(ok);
    }
}

TEST(JsonWriter, RealsStayRealsAndReadBackExactly) {
    const double reals[] = {0.0, -0.0, 1.0, -3.0, 0.1, 1.0 / 3, 1e15, 1e16, 1e300, 5e-324, -2.5e-7, 123456789.125,
                            std::numeric_limits<double>::max()};
    for (double d : reals) {
        const std::string text = write(Value(d));
        bool ok = false;
        Value back = Value::parse(text, &ok);
        ASSERT_TRUE(ok) << text;
        EXPECT_TRUE(back.isReal()) << text;
        EXPECT_EQ(back.asReal(), d) << text;
        EXPECT_EQ(std::signbit(back.asReal()), std::signbit(d)) << text;
    }
    EXPECT_EQ(write(Value(2.0)), "2.0");
}

TEST(JsonWriter, RefusesWhatJsonCannotCarry) {
    Value badKey = Value::map();
    badKey[std::string("k\xff")] = 1;
    struct Thing {};
    const Value cases[] = {
        Value(std::numeric_limits<double>::quiet_NaN()), Value(std::numeric_limits<double>::infinity()),
        Value(std::string("\xff\xfe")), Value(std::string("\xc0\xaf")),      // invalid, overlong
        Value(std::string("\xed\xa0\x80")), Value(std::string("\xf4\x90\x80\x80")),  // surrogate, above U+10FFFF
        Value(std::string("cut \xe2\x82")), Value::list({1, std::string("\x80")}), badKey,
        Value::object(std::make_shared<Thing>()),
    };
    for (const Value& v : cases) {
        std::string out;
        EXPECT_FALSE(engine::appendJson(v, out)) << out;
    }
}

}  // namespace
