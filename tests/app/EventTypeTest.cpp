/*
 * Guards the table of event names: how many there are, their order and grouping, their exact
 * spelling, and the channel each belongs to. The tests walk EventType::all() for properties of the
 * whole table and use EventType::find() for single names. Adding, moving or rerouting an event
 * therefore means updating the counts or sets here.
 */
#include "app/event_type.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using EventType::Channel;

TEST(EventType, SeventyDistinctNamesInTableOrder) {
    auto all = EventType::all();
    // Fatal on a wrong size, because front() and back() below need a table that is not empty.
    ASSERT_EQ(all.size(), 70u);
    std::set<std::string_view> names;
    // The set folds equal names, so a duplicate would leave fewer than 70.
    for (const auto& e : all) names.insert(e.name);
    EXPECT_EQ(names.size(), 70u);
    EXPECT_EQ(all.front().name, "EVT_SYSTEM_NET_CONNECTED");
    EXPECT_EQ(all.back().name, "EVT_UI_CLOSED");
    // Groups appear as contiguous runs in their order.
    std::map<EventType::Group, int> sizes;
    auto previous = all.front().group;
    for (const auto& e : all) {
        // Group numbers that never fall from one entry to the next mean that each group forms one
        // unbroken run.
        EXPECT_GE(static_cast<int>(e.group), static_cast<int>(previous)) << e.name;
        previous = e.group;
        ++sizes[e.group];
    }
    // Entries per group, in the order of the Group values; together they make 70.
    const int expected[] = {6, 4, 3, 1, 16, 7, 8, 2, 2, 4, 2, 7, 3, 1, 2, 1, 1};
    for (int g = 0; g < 17; ++g) EXPECT_EQ(sizes[static_cast<EventType::Group>(g)], expected[g]) << "group " << g;
}

TEST(EventType, TextsAreTheKeysMixedCaseIncluded) {
    EXPECT_STREQ(EventType::EVT_SLOTS_SPIN, "EVT_SLOTS_SPIN");
    EXPECT_STREQ(EventType::EVT_Hidden_LAST_3D_PERSON, "EVT_Hidden_LAST_3D_PERSON");
    EXPECT_STREQ(EventType::EVT_SHOW_3D_PERSON_Hall, "EVT_SHOW_3D_PERSON_Hall");
    // Lookup is case-sensitive: this differs from the name above only in "HIDDEN", and an unknown
    // name gives null.
    EXPECT_EQ(EventType::find("EVT_HIDDEN_LAST_3D_PERSON"), nullptr);
    EXPECT_EQ(EventType::find("EVT_USER_UPDATE_CHIPS"), nullptr);  // a model event, not a key here
    EXPECT_EQ(EventType::find("FOREGROUND_KILL_CONNECT"), nullptr);
}

TEST(EventType, ChannelsOfTheNames) {
    struct Row {
        const char* name;
        Channel channel;
    };
    const Row rows[] = {
        {EventType::EVT_SYSTEM_NET_CONNECTED, Channel::Centre}, {EventType::EVT_LOGIN_FAILED, Channel::Centre},
        {EventType::EVT_INFO_USER, Channel::Centre},            {EventType::EVT_SLOTS_CHAT_PUSH, Channel::Engine},
        {EventType::EVT_HALL_JOIN, Channel::Engine},            {EventType::EVT_MACHINE_STOP_ONE, Channel::Engine},
        {EventType::EVT_MACHINE_RETIME, Channel::Centre},       {EventType::EVT_GIFT_SEND_GIFT, Channel::Centre},
        {EventType::EVT_INFO_AVATAR, Channel::Centre},          {EventType::EVT_PURCHASE_FAILED, Channel::Engine},
        {EventType::EVT_PLAYERS_GIFT_ANI, Channel::Model},      {EventType::EVT_UPDATE_CHIPS, Channel::None},
    };
    for (const auto& r : rows) {
        auto* e = EventType::find(r.name);
        ASSERT_NE(e, nullptr) << r.name;
        EXPECT_EQ(e->channel, r.channel) << r.name;
    }
    std::set<std::string_view> both, none;
    for (const auto& e : EventType::all()) {
        if (e.channel == Channel::Both) both.insert(e.name);
        if (e.channel == Channel::None) none.insert(e.name);
    }
    // Comparing whole sets also catches an event that enters or leaves Both or None without being
    // listed in the rows above.
    EXPECT_EQ(both, (std::set<std::string_view>{"EVT_MACHINE_CLOSE_POPUPWINDOW", "EVT_Hidden_LAST_3D_PERSON",
                                                 "EVT_SHOW_LAST_3D_PERSON"}));
    EXPECT_EQ(none, (std::set<std::string_view>{"EVT_REQUEST_TIMEOUT", "EVT_SLOTS_SYNCJACKPOT", "EVT_SLOTS_LEAVE",
                                                 "EVT_SLOTS_JOIN_PUSH", "EVT_GIFT_SEND_RESPONSE", "EVT_FRIEND_REQUESTS",
                                                 "EVT_MACHINE_SCATTER", "EVT_MACHINE_STOP",
                                                 "EVT_MACHINE_CHANGE_CHARACTER", "EVT_UPDATE_CHIPS"}));
}
