#pragma once
// What both machine rooms (the seven-seat room and the pair room) do alike: the press-and-hold
// of SPIN, the slide-off layer, the bet table, the idle guard, the connection counter, the
// reactions to a spin time-out, the sign-out of the "Yes" box, the rejoin after a new login, the
// experience bar's run, the chat badge, the top chips label, a seat's gift picture, the refund
// of a spin that failed and the rooms' listener lists.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kavoria/kv_event_dispatcher.h"

#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Value.h"

namespace engine {
class EventListenerCustom;
class EventListenerTouchOneByOne;
class LoadingBar;
class Node;
class Sprite;
class Widget;
}  // namespace engine

namespace kv {

// SPIN pressed and held: 0 no press, 1 pressed and counted, 3 automatic spinning.
class SpinHold {
public:
    static constexpr int kGlowFrame = 20;
    static constexpr int kAutoFrame = 70;  // a press held past it starts automatic spinning
    enum class Step { None, Glow, Auto };

    int state = 0;
    int frames = 0;

    void began() {
        if (state == 0) state = 1;
    }
    // The release: true when it is one spin (the press had not turned automatic).
    bool released() {
        const bool spin = state == 1;
        if (spin) state = 0;
        frames = 0;
        return spin;
    }
    // A press that ended off the button or slid away: counted no more.
    void dropped() {
        state = 0;
        frames = 0;
    }
    // One frame of the per-frame update.
    Step tick() {
        if (state != 1) return Step::None;
        ++frames;
        if (frames > kAutoFrame) {
            frames = 0;
            state = 3;
            return Step::Auto;
        }
        return frames == kGlowFrame ? Step::Glow : Step::None;
    }
};
// One frame of the hold: SPIN glows at the glow frame; at the automatic one the glow goes, SPIN
// gives way to AUTO SPIN and startSpin runs the first automatic spin.
void holdFrame(SpinHold& hold, engine::Widget* spin, engine::Widget* autoSpin, const std::function<void()>& startSpin);

// A full-scene layer (z-order 1000, tag 100) that hears every touch and swallows none: a touch
// that began on the button and moves off it calls onSlide once.
engine::RefPtr<engine::EventListenerTouchOneByOne> addSlideOffLayer(engine::Node* scene,
                                                                    std::function<engine::Widget*()> button,
                                                                    std::function<void()> onSlide);

// The room's bets per line, from g_betInfos; the index counts from 1 and wraps both ways.
class BetTable {
public:
    // Reads the bets; false for an empty list (the index stays 1 and nothing changes betValue).
    bool read();
    // Moves by step, wrapping, and sets betValue.
    void step(int step);
    // The last entry (MAX BET).
    void toMax();
    int index() const { return _index; }
    int size() const { return static_cast<int>(_bets.size()); }
    bool empty() const { return _bets.empty(); }

private:
    std::vector<int64_t> _bets;
    int _index = 1;
};

// The idle clock on server-corrected seconds. The box and the removal each happen once per idle
// stretch, at or after their second, so a second that no frame saw still counts.
class IdleGuard {
public:
    enum class Act { None, Box, Kick };
    void reset();
    // One frame. `boxAllowed` and `kickAllowed` say whether the box and the removal may come now.
    Act tick(bool boxAllowed, bool kickAllowed);
    int64_t idleSeconds() const;

private:
    int64_t _start = 0;
    bool _boxShown = false;
    bool _kicked = false;
};
// The idle box: "LOBBY" calls onLobby, "SPIN" onSpin.
void showIdleBox(std::function<void()> onLobby, std::function<void()> onSpin);

// Frames without a connection: EVT_SLOTS_SPIN_TIMEOUT 1 at the 360th, 2 at the 720th, nothing
// more; a connected frame starts the count again.
class ConnectionCounter {
public:
    static constexpr int kWarn = 360;
    static constexpr int kGiveUp = 720;
    void tick();
    int frames() const { return _frames; }

private:
    int _frames = 0;
};

// fn, run only while the owner of `alive` is there (for the boxes' buttons, pressed later).
std::function<void()> whileAlive(std::weak_ptr<bool> alive, std::function<void()> fn);

// The reaction to EVT_SLOTS_SPIN_TIMEOUT kind 1 or 2: the "Connection Lost" box while connected
// and signed in (its button calls leave), else the reconnecting toast (1) or the "try again" box
// (2, its button calls signOut).
void spinTimeoutReaction(int64_t kind, std::function<void()> leave, std::function<void()> signOut);
// The "Yes" of that box: leave the room, tear it down, forget the Facebook sign-in, sign out and
// enter the login screen.
void roomSignOut(const std::function<void()>& teardown);
// A new login that lists a machine room joins it again (once); the busy indicator goes.
void roomRejoin();
// The own room's uuid in an EVT_INFO_ONLINE record about the own user, else none.
std::optional<std::string> ownRoomUuid(const engine::Value& record);

// Full colour and touch, or grey (145) and no touch.
void setButtonBright(engine::Widget* button, bool enabled);
// The rooms' press feedback: shrunk by gUI_Scale with a sparkle on touch-down, back on release or
// cancel. True on a release over the button (the moment to act).
bool roomButtonPhase(engine::Widget* button, int phase);
// SPIN back at its normal scale (the phone factor on a phone-shaped screen), AUTO SPIN hidden.
void showSpinButton(engine::Widget* spin, engine::Widget* autoSpin);
// The next-level overlay lowered by 0.85 of its height for 3 s, then back; `open` is true while
// it is down (a second press meanwhile does nothing).
void lowerNextPanel(engine::Node* panel, const std::shared_ptr<bool>& open);
// The developer test menu "testModel" on the scene at z-order 4000: one entry per item, each
// removing the menu and calling onPick with its number from 1. A second press removes it and
// clears testOption.
void toggleTestMenu(engine::Node* scene, const std::vector<std::string>& items, std::function<void(int)> onPick);
// The voice room of the joined room (gotye of g_betInfos): its name once entered, "" without one.
std::string enterVoiceRoom();
void leaveVoiceRoom(const std::string& room);
// A level or experience record about the own user.
bool ownRecord(const engine::Value& record);

// The experience bar's run to a percent; across a level it runs to full, empties and runs on.
// SPIN beside the link: from a lost connection until the next sign-in the room's spin buttons
// show grey and take no touch, whatever the room wants of them; then they are as the room wants.
class SpinLink {
public:
    SpinLink();
    // Whether a spin may start now.
    bool up() const { return _up; }
    // What the room wants of the buttons, and whether they are to be lit now.
    void want(bool enabled) { _wanted = enabled; }
    bool wanted() const { return _wanted; }
    bool lit() const { return _wanted && _up; }
    // Once a frame: true when the link went down or came back.
    bool tick();

private:
    bool _wanted = true;
    bool _up = true;
    int _losses = 0;  // the link losses counted when the room last knew the player signed in
};

class ExpBarRun {
public:
    // Starts on the node's scheduler under `key`, replacing a run in progress.
    void start(engine::Node* owner, engine::LoadingBar* bar, double target, bool levelUp, const std::string& key);
    void stop(engine::Node* owner, const std::string& key);
    bool running() const { return _running; }

private:
    double _current = 0, _target = 0;
    int _step = 1;
    bool _levelUp = false;
    bool _running = false;
};
// The experience text and the next level's text; the first shrunk to 55 % of the background.
void showExpTexts(engine::Node* expLabel, engine::Node* nextLabel, engine::Node* background, int64_t exp, int64_t expMax);

// The unread badge: "mail_num_1.png" below 10, "mail_num_2.png" from 10; "99+" from 100.
void showChatBadge(engine::Node* badge, engine::Node* label, int count);
// The top bar's chips grouped by three; a text past 15 characters shrinks (0.32 less 0.02 a
// character, not below 0.28).
void showTopChips(engine::Node* label, int64_t chips);
// A seat's gift sprite: the item's first frame, its frames looped at 0.2 s when it has more than
// one. False for an item outside 1 to 21 (nothing changes).
bool showGiftPicture(engine::Sprite* sprite, int item);

// An award layer of the celebrations (RoomHooks awardEffect) added to `parent` at z-order `z`.
// Without one it counts as closed at once: on the next frame the callback runs and the close
// event goes out with the seat, as the layer's own close would send it.
void showAwardLayer(engine::Node* parent, int z, const std::string& kind, int64_t amount, bool own, bool swallow,
                    engine::Node* frame, int seat, std::function<void()> callback);

// A spin that failed: the bet deducted for it goes back, and the server's balance is asked for
// and shown when `settled` still says nothing is in play by then.
void refundSpin(int64_t bet, std::weak_ptr<bool> alive, std::function<bool()> settled);
// The server's balance is asked for and shown when `settled` (none: always) still says nothing is
// in play by then.
void readServerBalance(std::function<bool()> settled = {});

// Where a room listens: the event centre, the own user's model or the room's players.
enum class RoomSource { Centre, User, Players };
// That dispatcher, or null while it is not there.
EventDispatcher* roomSource(RoomSource from);
template <class S>
struct RoomListener {
    RoomSource from;
    std::string_view event;
    void (S::*method)(const engine::Value&);
};
// Adds (on) or removes the scene's listeners of the list; one whose source is missing is passed
// over. One list serves both, so what is added is what goes.
template <class S>
void listenRoom(bool on, S* scene, std::initializer_list<RoomListener<S>> list) {
    for (const RoomListener<S>& l : list) {
        EventDispatcher* d = roomSource(l.from);
        if (!d) continue;
        if (on)
            d->addEventListener(l.event, l.method, scene);
        else
            d->removeEventListener(l.event, l.method, scene);
    }
}
// A listener on the engine's dispatcher at fixed priority 1, handed the event's data.
engine::RefPtr<engine::EventListenerCustom> addRoomCustomListener(std::string_view event,
                                                                  std::function<void(const engine::Value&)> fn);
// Takes them off the engine's dispatcher (while it is there) and lets them go.
void removeRoomCustomListeners(std::initializer_list<engine::RefPtr<engine::EventListenerCustom>*> listeners);

}  // namespace kv
