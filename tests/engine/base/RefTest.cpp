#include "engine/base/Ref.h"

#include <gtest/gtest.h>

namespace {

struct Tracked : engine::Ref {
    explicit Tracked(int* deaths) : deaths(deaths) {}
    ~Tracked() override { ++*deaths; }
    int* deaths;
};
struct Derived : Tracked {
    using Tracked::Tracked;
};

}  // namespace

TEST(Ref, LastReleaseDeletesAndHandlesShareOwnership) {
    int deaths = 0;
    {
        engine::RefPtr<Derived> a = engine::make<Derived>(&deaths);
        EXPECT_EQ(a->getReferenceCount(), 1);
        engine::RefPtr<Tracked> b = a;  // upcast shares the object
        EXPECT_EQ(a->getReferenceCount(), 2);
        engine::RefPtr<Tracked> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(c->getReferenceCount(), 2);
        a.reset();
        EXPECT_EQ(deaths, 0);
        Tracked* raw = c;  // observing conversion from a named handle
        raw->retain();      // a container taking its own reference
        c = nullptr;
        EXPECT_EQ(deaths, 0);
        raw->release();
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(Ref, DynamicCastAndComparisons) {
    int deaths = 0;
    engine::RefPtr<Tracked> base = engine::make<Derived>(&deaths);
    auto d = engine::dynamicPointerCast<Derived>(base);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d == base);
    EXPECT_TRUE(base == d.get());
    engine::RefPtr<Tracked> plain = engine::make<Tracked>(&deaths);
    EXPECT_FALSE(engine::dynamicPointerCast<Derived>(plain));
    EXPECT_FALSE(plain == base);
}
