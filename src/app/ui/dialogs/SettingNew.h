#pragma once
// The settings dialog: the notification, music and sound switches saved on the device (each on
// until first switched off), the player's uid and the version, rating and contact through the
// native part, and the account button: a guest switches to another sign-in through the login
// screen, a Facebook player logs out of Facebook. With the music lock (the machine room) the music
// switch shows its state but cannot be changed.

#include "app/ui/dialogs/BaseUI.h"

namespace kv {

class SettingNew : public BaseUI {
public:
    static constexpr const char kName[] = "SettingNew";
    static constexpr engine::Color3B kMusicLockedGrey{145, 145, 145};
    static constexpr const char kLayoutFile[] = "SettingNew.csb";

    static engine::RefPtr<SettingNew> create(bool grayMusic = false) { return engine::make<SettingNew>(grayMusic); }
    explicit SettingNew(bool grayMusic);

    engine::Node* board() const { return _board; }
    engine::Node* node(std::string_view name) const;
    // On: the switch button opaque and its off mark hidden; off: the button transparent (still
    // touchable) and the mark shown.
    static void showSwitch(engine::Node* button, engine::Node* offMark, bool on);

private:
    void onButton(engine::Widget* button, engine::Widget::TouchEventType phase);
    void refresh();

    bool _grayMusic;
    engine::Node* _board = nullptr;
};

}  // namespace kv
