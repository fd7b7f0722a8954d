/*
 * Keeps event names as rows of one macro list, from which the constants and the lookup table are
 * both generated, so the two can't drift apart. KV_EVENT_TYPES takes another macro and applies it
 * to each row: here that makes a char constant per key, and the table's source file uses the same
 * list to build an Entry per key. A new event therefore needs one new row and nothing else.
 * Senders such as the big-win board pass the constant, while code that holds only a text can look
 * up its group and channel with find. The channel is a record; nothing here routes an event by it.
 */
#pragma once
// The one table of event names. Each text equals its key; the channel says where the name's
// senders put it: the event centre, the engine's custom events, both (each sender and listener
// pair on its own channel), a model's own dispatcher, or nowhere (defined, never sent).

#include <cstddef>
#include <span>
#include <string_view>

namespace EventType {

// A row's third column must be one of these enumerators. The constants below drop that column, so
// a misspelt channel still compiles in files that only include this header and fails where the
// Entry table is built.
enum class Channel { Centre, Engine, Both, Model, None };
// Rows use these names bare and the table's macro puts Group:: before them, so a new group has to
// be added here before a row can use it.
enum class Group { Network, Heartbeat, Login, Request, Slots, Gift, Info, Auth, Hall, Bonus, Friend, Machine, Figures, FriendsDialog, Chips, Purchase, Other };

// X(key, group, channel), in table order.
#define KV_EVENT_TYPES(X)                                        \
    X(EVT_SYSTEM_NET_CONNECTED, Network, Centre)                 \
    X(EVT_SYSTEM_NET_CLOSED, Network, Centre)                    \
    X(EVT_SYSTEM_NET_FAILED, Network, Centre)                    \
    X(EVT_SYSTEM_NET_ERROR, Network, Centre)                     \
    X(EVT_SYSTEM_NET_RECONNECT, Network, Centre)                 \
    X(EVT_SYSTEM_KICK, Network, Centre)                          \
    X(HEART_BEAT_LOGIC, Heartbeat, Centre)                       \
    X(MSG_HEART_BEAT, Heartbeat, Centre)                         \
    X(HEART_BEAT_RECEIVE_ERROR, Heartbeat, Centre)               \
    X(MSG_REFRESH_INFO, Heartbeat, Centre)                       \
    X(EVT_LOGIN_START, Login, Centre)                            \
    X(EVT_LOGIN_SUCCESS, Login, Centre)                          \
    X(EVT_LOGIN_FAILED, Login, Centre)                           \
    X(EVT_REQUEST_TIMEOUT, Request, None)                        \
    X(EVT_SLOTS_LIST_GRADE, Slots, Centre)                       \
    X(EVT_SLOTS_SYNCJACKPOT, Slots, None)                        \
    X(EVT_SLOTS_JOIN, Slots, Centre)                             \
    X(EVT_SLOTS_JOIN_ERROR, Slots, Centre)                       \
    X(EVT_SLOTS_LIST_USER, Slots, Engine)                        \
    X(EVT_SLOTS_SPIN, Slots, Engine)                             \
    X(EVT_SLOTS_LEAVE, Slots, None)                              \
    X(EVT_SLOTS_JOIN_PUSH, Slots, None)                          \
    X(EVT_SLOTS_BET_PUSH, Slots, Engine)                         \
    X(EVT_SLOTS_CHAT_PUSH, Slots, Engine)                        \
    X(EVT_SLOTS_BET_DETAIL_PUSH, Slots, Engine)                  \
    X(EVT_SLOTS_BET_BONUS_PUSH, Slots, Engine)                   \
    X(EVT_SLOTS_GET_JACKPOT, Slots, Centre)                      \
    X(EVT_SLOTS_SPIN_TIMEOUT, Slots, Centre)                     \
    X(EVT_SLOTS_SPIN_RESULT, Slots, Centre)                      \
    X(EVT_SLOTS_GET_GRADE, Slots, Centre)                        \
    X(EVT_GIFT_GET_ITEM, Gift, Engine)                           \
    X(EVT_GIFT_GET_GIFT, Gift, Centre)                           \
    X(EVT_GIFT_SEND_RESPONSE, Gift, None)                        \
    X(EVT_GIFT_PUSH_GIFT, Gift, Centre)                          \
    X(EVT_GIFT_SEND_GIFT, Gift, Centre)                          \
    X(EVT_GIFT_SEND_FATHER, Gift, Centre)                        \
    X(EVT_PLAYERS_GIFT_ANI, Gift, Model)                         \
    X(EVT_INFO_LIST_WIN, Info, Engine)                           \
    X(EVT_INFO_LEVELUP, Info, Centre)                            \
    X(EVT_INFO_ONLINE, Info, Centre)                             \
    X(EVT_INFO_USER, Info, Centre)                               \
    X(EVT_INFO_RANK, Info, Engine)                               \
    X(EVT_INFO_RANGE, Info, Engine)                              \
    X(EVT_INFO_AVATAR, Info, Centre)                             \
    X(SUPER_SALE_SHOW, Info, Centre)                             \
    X(EVT_AUTH_LOGIN, Auth, Centre)                              \
    X(EVT_AUTH_LOGOUT, Auth, Centre)                             \
    X(EVT_HALL_JOIN, Hall, Engine)                               \
    X(EVT_HALL_LIST_USERS, Hall, Engine)                         \
    X(EVT_BONUS_GET_DAILY_BONUS, Bonus, Engine)                  \
    X(EVT_BONUS_PLAY_DAILY_BONUS, Bonus, Engine)                 \
    X(EVT_BONUS_PLAY_SPEC_BONUS, Bonus, Engine)                  \
    X(EVT_BONUS_PLAY_BIG_BONUS, Bonus, Engine)                   \
    X(EVT_FRIEND_REQUESTS, Friend, None)                         \
    X(EVT_FRIEND_PUSH_INVITE, Friend, Engine)                    \
    X(EVT_MACHINE_SCATTER, Machine, None)                        \
    X(EVT_MACHINE_STOP, Machine, None)                           \
    X(EVT_MACHINE_STOP_ONE, Machine, Engine)                     \
    X(EVT_MACHINE_DOLPHIN_ANIOVER, Machine, Engine)              \
    X(EVT_MACHINE_RETIME, Machine, Centre)                       \
    X(EVT_MACHINE_CHANGE_CHARACTER, Machine, None)               \
    X(EVT_MACHINE_CLOSE_POPUPWINDOW, Machine, Both)              \
    X(EVT_Hidden_LAST_3D_PERSON, Figures, Both)                  \
    X(EVT_SHOW_LAST_3D_PERSON, Figures, Both)                    \
    X(EVT_SHOW_3D_PERSON_Hall, Figures, Engine)                  \
    X(EVT_SHOW_FRIENDUI_GIFT_NUMBER, FriendsDialog, Centre)      \
    X(EVT_UPDATE_CHIPS, Chips, None)                             \
    X(EVT_CHIPS_ANIMATION_OVER, Chips, Engine)                   \
    X(EVT_PURCHASE_FAILED, Purchase, Engine)                     \
    X(EVT_UI_CLOSED, Other, Centre)

// Turns a row into a named array whose text is the key itself: X(EVT_UI_CLOSED, Other, Centre)
// becomes inline constexpr char EVT_UI_CLOSED[] = "EVT_UI_CLOSED". Renaming a key changes the
// constant and the text together, so code that spells the old text by hand would no longer match.
// Being inline, the array is one object across the source files that include it.
#define KV_EVENT_TYPE_CONSTANT(key, group, channel) inline constexpr char key[] = #key;
// A key listed twice stops the build here, since it would define the same constant twice; find can
// therefore rely on unique names.
KV_EVENT_TYPES(KV_EVENT_TYPE_CONSTANT)
#undef KV_EVENT_TYPE_CONSTANT

struct Entry {
    // Views the static constant of the same name, so an Entry can be copied and kept without
    // owning the text.
    std::string_view name;
    Group group;
    Channel channel;
};

// Every name in table order.
std::span<const Entry> all();
// The entry of a name, or nullptr when the table has no such key.
const Entry* find(std::string_view name);

}  // namespace EventType
