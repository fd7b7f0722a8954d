#pragma once
// The pop-ups a machine puts over its room: free spins won (Start), free spins over (amount,
// Collect), the jackpot (a counting amount, Collect) and five of a kind (closes itself after
// 3 s). Each is one layout node on the host at z-order 2100 with tag 2014. Start and Collect of
// the free-spin and jackpot pop-ups credit the amount to the user model, once; every pop-up ends
// with EVT_MACHINE_CLOSE_POPUPWINDOW without a parameter: on the event centre for the three with a
// button, sent before the pop-up leaves the host, and on the engine channel for five of a kind.
// Kinds without a pop-up (LEVEL_UP, BIG_WIN, MEGA_WIN) build nothing and send nothing.
//
// The object is not a node: it lives as long as its pop-up's buttons, timer and actions refer to
// it; the opener keeps no reference.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/base/Ref.h"

namespace engine {
class Layer;
class Node;
}  // namespace engine

namespace kv {

namespace PopupWindowType {
inline constexpr const char FREE_SPIN[] = "FREE_SPIN";
inline constexpr const char FREE_SPIN_OVER[] = "FREE_SPIN_OVER";
inline constexpr const char LEVEL_UP[] = "LEVEL_UP";
inline constexpr const char BIG_WIN[] = "BIG_WIN";
inline constexpr const char MEGA_WIN[] = "MEGA_WIN";
inline constexpr const char FIVE_OF_KIND[] = "FIVE_OF_KIND";
inline constexpr const char JACK_POT[] = "JACK_POT";
}  // namespace PopupWindowType

class PopupWindow : public std::enable_shared_from_this<PopupWindow> {
public:
    static constexpr int kZOrder = 2100;
    static constexpr int kTag = 2014;
    static constexpr int kCatcherZOrder = 2099;  // under the pop-up

    // Builds and shows the pop-up at once. Returns the object (nobody needs to keep it), or null
    // for a kind without a pop-up or without a host. With `credit` false its button credits
    // nothing (the opener credits the amount its own way).
    static std::shared_ptr<PopupWindow> create(engine::Node* host, int64_t amount, std::string_view kind, bool credit = true);

    const std::string& kind() const { return _kind; }
    int64_t amount() const { return _amount; }
    int64_t counter() const { return _counter; }
    bool counting() const { return _counting; }
    bool shareFlag() const { return _share; }
    engine::Node* popup() const { return _popup; }
    engine::Node* catcher() const;

    // The free-spin pop-up says how many spins were won ("10 FREE SPINS").
    void showSpinsWon(int spins);
    static std::string spinsWonText(int spins);

    // Start or Collect, as a touch that ends on the button does.
    void press();
    // Wires the tick box "CheckBox_Share" under `node`'s child `childName` to the share flag.
    void setShareCheckBox(engine::Node* node, const std::string& childName);

    // One frame of the jackpot count-up (the timer's tick).
    void countStep();
    void stopCount();
    void showFullAmount();

    PopupWindow(engine::Node* host, int64_t amount, std::string_view kind);

private:
    void build();
    void buildCatcher();

    engine::Node* _host;
    std::string _kind;
    int64_t _amount;
    int _soundId = -1;
    int64_t _counter = 0;
    int64_t _step = 0;
    bool _counting = false;
    bool _share = true;
    bool _closed = false;
    bool _credit = true;
    engine::Node* _popup = nullptr;       // observed; the host owns it
    engine::RefPtr<engine::Layer> _catcher;
};

// The older big-win overlay, which nothing in the game shows: CreateShowBigWin(node) puts at the
// screen centre a black mask at opacity 200 (z 890), the "bigWin_back.png" picture (z 1000) and
// the fixed amount "1,222,222" in the gold font (z 1102), and keeps the three in the shared table
// of ShowBigWin; every object create() gives shares that table, and remove() takes the overlay
// away.
class ShowBigWin {
public:
    struct Table;
    static ShowBigWin create();
    void remove();
    engine::Node* mask() const;
    engine::Node* image() const;
    engine::Node* label() const;
    static std::shared_ptr<Table>& table();

private:
    explicit ShowBigWin(std::shared_ptr<Table> t) : _table(std::move(t)) {}
    std::shared_ptr<Table> _table;
};
void CreateShowBigWin(engine::Node* node);

}  // namespace kv
