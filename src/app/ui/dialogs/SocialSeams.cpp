/*
 * Holds what the social dialogs share: the lookup of the installed seams with an empty fallback,
 * the friend search, the drawing of player cards, marks and badges, and the decoding of an online
 * answer. The functions keep no state apart from that fallback set.
 */
#include "app/ui/dialogs/SocialSeams.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "app/AppMacroImage.h"
#include "engine/scene/Node.h"
#include "engine/ui/ImageView.h"
#include "update/LoginLayout.h"

namespace kv {

engine::RefPtr<engine::Node> SocialSeams::profile(uint32_t uid) const {
    return userInformation ? userInformation(uid) : nullptr;
}

SocialSeams& socialSeams() {
    if (SocialSeams* s = SocialSeamsGlobal::find()) return *s;
    static SocialSeams none;  // never bound: every entry stays empty
    // Emptied on each fallback call, so an entry that one caller wrote into the shared set does
    // not reach the next.
    none = SocialSeams{};
    return none;
}

bool friendMatches(std::string_view search, uint32_t uid, const std::string* name) {
    if (search.empty()) return true;
    // The uid is tried before the name, so a friend whose name is not known can still be found:
    // "234" matches uid 12345.
    if (std::to_string(uid).find(search) != std::string::npos) return true;
    if (!name) return false;
    // Bytes outside a to z stay as they are, so accented or non-Latin letters must match exactly.
    auto upper = [](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    };
    return upper(*name).find(upper(search)) != std::string::npos;
}

void showPlayerCard(engine::Node* head, engine::Node* nameLabel, const std::string& icon, const std::string& name,
                    int bytes) {
    ovImageBinding(dynamic_cast<engine::ImageView*>(head), icon);
    setLayoutText(nameLabel, ovCheckNameLen(name, bytes));
}

void showOnlineMarks(engine::Node* online, engine::Node* offline, bool isOnline) {
    if (online) online->setVisible(isOnline);
    if (offline) offline->setVisible(!isOnline);
}

void setCountBadge(engine::Node* image, engine::Node* text, size_t count) {
    if (image) image->setVisible(count > 0);
    if (text) text->setVisible(count > 0);
    if (count == 0) return;
    if (auto* img = dynamic_cast<engine::ImageView*>(image))
        img->loadTexture(count < 10 ? "mail_num_1.png" : "mail_num_2.png", engine::Widget::TextureResType::PLIST);
    setLayoutText(text, std::to_string(std::min<size_t>(count, 99)));
}

}  // namespace kv

#include "app/utils/SocketUtil.h"
#include "info.pb.h"

namespace kv {

std::optional<OnlineAnswer> readOnlineAnswer(const engine::Value& param) {
    // Without a numeric uid the answer belongs to nobody and is dropped. A reply that cannot be
    // read still yields the uid, as offline with an empty room.
    if (!param.isMap() || !param.get("uid").isNumber()) return std::nullopt;
    OnlineAnswer a;
    a.uid = static_cast<uint32_t>(param.get("uid").asInt());
    if (auto reply = pushMessage<pb::info::Online>(param.get("online"))) {
        a.online = reply->online() == 1;
        a.uuid = reply->uuid();
    }
    return a;
}

}  // namespace kv
