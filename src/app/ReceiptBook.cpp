#include "app/ReceiptBook.h"

#include "app/GameState.h"
#include "app/GlobalVar.h"
#include "engine/base/Value.h"

namespace kv {

namespace {

engine::Value toValue(const ReceiptBook::Entry& e) {
    engine::Value v = engine::Value::map();
    v["product"] = e.product;
    v["receipt"] = e.receipt;
    v["kind"] = ReceiptBook::kindName(e.kind);
    return v;
}

std::optional<ReceiptBook::Entry> fromValue(const engine::Value& v) {
    if (!v.isMap() || !v["receipt"].isText() || v["receipt"].text().empty()) return std::nullopt;
    auto kind = ReceiptBook::kindFromName(v["kind"].asString());
    return ReceiptBook::Entry{v["product"].asString(), v["receipt"].text(), kind.value_or(ReceiptBook::Kind::Store)};
}

// Without the session's globals (a bare native-wrapper rig) there is no player to keep it for.
bool haveState() { return GlobalVarGlobal::find() != nullptr; }

void save(const std::vector<ReceiptBook::Entry>& entries) {
    if (!haveState()) return;
    engine::Value list = engine::Value::list();
    for (const auto& e : entries) list.push(toValue(e));
    ovSetValueWithUser(ReceiptBook::kKey, list);
    // The saved state is written behind the game; a paid receipt must be on disk before it is
    // sent or shown, or a crash right after could lose it.
    if (auto* state = GameStateGlobal::find()) state->finishSaves();
}

}  // namespace

const char* ReceiptBook::kindName(Kind kind) {
    switch (kind) {
        case Kind::Store: return "store";
        case Kind::Wheel: return "wheel";
        case Kind::BoxDay: return "boxday";
    }
    return "store";
}

std::optional<ReceiptBook::Kind> ReceiptBook::kindFromName(const std::string& name) {
    if (name == "store") return Kind::Store;
    if (name == "wheel") return Kind::Wheel;
    if (name == "boxday") return Kind::BoxDay;
    return std::nullopt;
}

std::vector<ReceiptBook::Entry> ReceiptBook::kept() {
    std::vector<Entry> out;
    if (!haveState()) return out;
    const auto list = ovGetValueWithUser(kKey);
    for (const auto& v : list.items())
        if (auto e = fromValue(v)) out.push_back(std::move(*e));
    return out;
}

std::optional<ReceiptBook::Entry> ReceiptBook::find(const std::string& receipt) {
    for (auto& e : kept())
        if (e.receipt == receipt) return e;
    return std::nullopt;
}

void ReceiptBook::keep(const Entry& entry) {
    auto entries = kept();
    for (auto& e : entries)
        if (e.receipt == entry.receipt) {
            if (e == entry) return;
            e = entry;  // a screen naming what the receipt pays for
            save(entries);
            return;
        }
    entries.push_back(entry);
    save(entries);
}

void ReceiptBook::forget(const std::string& receipt) {
    auto entries = kept();
    const auto before = entries.size();
    std::erase_if(entries, [&](const Entry& e) { return e.receipt == receipt; });
    if (entries.size() != before) save(entries);
}

}  // namespace kv
