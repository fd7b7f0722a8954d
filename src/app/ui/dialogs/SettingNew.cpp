/*
 * Builds the settings dialog from its layout and turns taps into saved switches, native calls or a
 * change of account. The constructor fills the dialog once and gives its named buttons one shared
 * listener, which tells them apart by node name. The dialog holds no copy of the switches: a tap
 * writes the saved value, then refresh() draws the three switches again from what is saved. Both
 * account buttons close the dialog before they log out and enter another scene.
 */
#include "app/ui/dialogs/SettingNew.h"

#include "app/AppMacro.h"
#include "app/DialogStack.h"
#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/kavoria/kv_login.h"
#include "app/ui/scenes/LoadingScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "app/utils/FacebookTools.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/ImageView.h"
#include "update/LoginLayout.h"

namespace kv {

SettingNew::SettingNew(bool grayMusic) : _grayMusic(grayMusic) {
    _NAME = kName;
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    _board = layout->getChildByPath("Panel_root/Image_purple_board");
    // The layout's size is read before nine-slice drawing is turned on and set again afterwards,
    // so the board keeps the size the layout gave it.
    if (auto* board = dynamic_cast<engine::ImageView*>(_board)) {
        const engine::Size size = board->getContentSize();
        board->setScale9Enabled(true);
        board->setCapInsets({30, 90, 30, 30});
        board->setContentSize(size);
    }
    refresh();
    // The machine room's music stays as it is: its switch shows the saved state, greyed and not
    // touchable, so that it does not look like a switch that works.
    if (_grayMusic) {
        for (const char* name : {"Button_music", "Image_music"})
            if (engine::Node* n = node(name)) n->setColor(kMusicLockedGrey);
        if (auto* w = dynamic_cast<engine::Widget*>(node("Button_music"))) w->setTouchEnabled(false);
    }
    setLayoutText(node("BitmapFontLabel_uid"), GlobalVar().g_userId);
    setLayoutText(node("BitmapFontLabel_version"), GameConfig().kAppVersion);
    const bool facebook = GlobalVar().g_fb_login;
    // Login and logout depend on the same flag with opposite signs, so one of the two is shown at
    // a time.
    if (auto* b = node("Button_logout")) b->setVisible(facebook);
    if (auto* b = node("Button_login")) b->setVisible(!facebook);
    for (const char* name : {"Button_close", "Button_rate", "Button_mail", "Button_notice", "Button_music",
                             "Button_sound", "Button_login", "Button_logout"})
        if (auto* w = dynamic_cast<engine::Widget*>(node(name)))
            w->addTouchEventListener([this](engine::Widget* b, engine::Widget::TouchEventType t) { onButton(b, t); });
}

engine::Node* SettingNew::node(std::string_view name) const { return _board ? _board->getChildByName(name) : nullptr; }

void SettingNew::showSwitch(engine::Node* button, engine::Node* offMark, bool on) {
    if (button) button->setOpacity(on ? 255 : 0);
    if (offMark) offMark->setVisible(!on);
}

void SettingNew::refresh() {
    showSwitch(node("Button_notice"), node("Image_notifications"), ovGetNotification());
    showSwitch(node("Button_music"), node("Image_music"), ovGetMusic());
    showSwitch(node("Button_sound"), node("Image_sound"), ovGetSound());
}

void SettingNew::onButton(engine::Widget* button, engine::Widget::TouchEventType phase) {
    // The base class sees the touch phase first; the action below runs when it answers true.
    if (!onClickercallBackFather(button, phase)) return;
    const std::string& name = button->getName();
    if (name == "Button_close") {
        ovPopLayer();
    } else if (name == "Button_rate") {
        PlatformHelper::getInstance().rateGame();
    } else if (name == "Button_mail") {
        PlatformHelper::getInstance().contactUs();
    } else if (name == "Button_notice") {
        ovSetNotification(!ovGetNotification());
        refresh();
    } else if (name == "Button_music") {
        if (_grayMusic) return;
        ovSetMusic(!ovGetMusic());
        refresh();
    } else if (name == "Button_sound") {
        ovSetSound(!ovGetSound());
        refresh();
    } else if (name == "Button_login") {
        // Popping the layer can drop the stack's reference to this dialog while its own listener
        // is still running. The local reference keeps it alive until the handler returns.
        engine::RefPtr<SettingNew> keep(this);
        ovPopLayer();
        gLogin().setSwitchAccount();
        gLogin().logout(true, false);
        ovEnterScene(createLoadingScene(0));
    } else if (name == "Button_logout") {
        // Held for the same reason as in the login branch. The saved flag and the global one are
        // both cleared, so a settings dialog built afterwards offers login instead of logout.
        engine::RefPtr<SettingNew> keep(this);
        ovSetValue("KavoriaFBLogin", false);
        GlobalVar().g_fb_login = false;
        ovPopLayer();
        FacebookTools::instance().logout();
        gLogin().setSwitchAccount();
        gLogin().logout(true, false);
        ovEnterScene(createLoginScene());
    }
}

}  // namespace kv
