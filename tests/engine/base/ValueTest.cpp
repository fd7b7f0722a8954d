#include "engine/base/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

using engine::Value;

TEST(Value, NilAndFalseStayDistinct) {
    Value nil, f(false), zero(0), empty("");
    EXPECT_TRUE(nil.isNil());
    EXPECT_TRUE(f.isBool());
    EXPECT_FALSE(nil.truthy());
    EXPECT_FALSE(f.truthy());
    EXPECT_TRUE(zero.truthy());   // script truth: 0 and "" are true
    EXPECT_TRUE(empty.truthy());
    EXPECT_NE(nil, f);

    Value m = Value::map();
    m["absent"];  // inserting a nil entry is not the same as false
    m["off"] = false;
    auto back = Value::parse(m.dump());
    EXPECT_TRUE(back.get("absent").isNil());
    EXPECT_TRUE(back.get("off").isBool());
    EXPECT_FALSE(back.get("off").asBool(true));
}

TEST(Value, JsonRoundTripKeepsTypes) {
    Value v = Value::map();
    v["chips"] = int64_t{9007199254740993};  // beyond double precision
    v["ratio"] = 0.25;
    v["name"] = "Ann";
    v["list"] = Value::list({1, "two", 3.5, true, Value()});
    v["nested"]["deep"] = 7;
    Value back = Value::parse(v.dump());
    EXPECT_EQ(back, v);
    EXPECT_TRUE(back["chips"].isInt());
    EXPECT_EQ(back["chips"].asInt(), 9007199254740993LL);
    EXPECT_TRUE(back["ratio"].isReal());
    EXPECT_EQ(back["list"].size(), 5u);
    EXPECT_TRUE(back["list"][4].isNil());
}

TEST(Value, ConversionsAndBadInput) {
    EXPECT_EQ(Value("42").asInt(), 42);
    EXPECT_EQ(Value(3.9).asInt(), 3);
    EXPECT_EQ(Value("x").asInt(-1), -1);
    // Reals no 64-bit integer holds (from a file or a reply) read as the default, not a wild cast.
    for (const Value& v : {Value(1e300), Value(-1e19), Value("1e300"), Value(std::nan(""))})
        EXPECT_EQ(v.asInt(-1), -1) << v.asString();
    EXPECT_EQ(Value(-0x1p63).asInt(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(Value(12).asString(), "12");
    EXPECT_EQ(Value(true).asString(), "true");
    EXPECT_EQ(Value().asString("d"), "d");
    EXPECT_EQ(Value(1), Value(1.0));

    bool ok = true;
    EXPECT_TRUE(Value::parse("{bad", &ok).isNil());
    EXPECT_FALSE(ok);

    // Reading through the wrong shape gives nil, never a crash.
    Value t("text");
    EXPECT_TRUE(t.get("k").isNil());
    EXPECT_TRUE(t.at(3).isNil());
    EXPECT_EQ(t.size(), 0u);
}

TEST(Value, ObjectHandleIsTyped) {
    struct Thing { int n = 5; };
    auto p = std::make_shared<Thing>();
    Value v = Value::object(p);
    EXPECT_TRUE(v.isObject());
    ASSERT_NE(v.as<Thing>(), nullptr);
    EXPECT_EQ(v.as<Thing>()->n, 5);
    EXPECT_EQ(v.as<int>(), nullptr);
    EXPECT_TRUE(v.toJson().is_null());
    EXPECT_EQ(v, Value::object(p));
}
