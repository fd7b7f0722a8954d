/*
 * Builds the table behind all and find from the macro list at compile time, so their span and
 * pointers stay valid throughout the run.
 */
#include "app/event_type.h"

#include <array>

namespace EventType {
namespace {
#define KV_EVENT_TYPE_ENTRY(key, group, channel) Entry{key, Group::group, Channel::channel},
constexpr std::array kEntries{KV_EVENT_TYPES(KV_EVENT_TYPE_ENTRY)};
#undef KV_EVENT_TYPE_ENTRY
}  // namespace

std::span<const Entry> all() { return kEntries; }

const Entry* find(std::string_view name) {
    for (const auto& e : kEntries)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace EventType
