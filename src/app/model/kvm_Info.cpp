/*
 * Asks the server about players and hands on what comes back: ranks to gLeaderboard, guide data to
 * gGuide, chips to gUser, the rest as events. Each request returns at once and the work happens in
 * its reply lambda, where a null from service::okReply ends the handling before a model is
 * touched. None of these lambdas captures the Info object, so a reply does not need it to exist
 * still. The two pushes are registered in the constructor and given back in destroy().
 */
#include "app/model/kvm_Info.h"

#include "app/event_type.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_leaderboard.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_service.h"
#include "main.pb.h"

namespace kvm {

using kv::MessagePtr;
namespace pbi = kv::pb::info;

Info::Info() {
    auto& s = service::socket();
    // The push value is forwarded as it came, without decoding, so reading the message is up to
    // the listeners. The avatar push below does the same.
    _pushLevelup = s.registerPush("info.push_levelup", [](const engine::Value& v) {
        service::centreEvent(EventType::EVT_INFO_LEVELUP, v);
    });
    _pushAvatar = s.registerPush("info.push_avatar", [](const engine::Value& v) {
        service::centreEvent(EventType::EVT_INFO_AVATAR, v);
    });
}

Info::~Info() { destroy(); }

void Info::destroy() {
    // The socket object may be gone before this one; find() then gives null and only the handles
    // are dropped.
    if (auto* s = kv::SocketUtilGlobal::find()) {
        if (_pushLevelup) s->unregisterPush(_pushLevelup);
        if (_pushAvatar) s->unregisterPush(_pushAvatar);
    }
    // Clearing the handles lets destroy() run twice, once by hand and once from the destructor,
    // without unregistering a push again.
    _pushLevelup.reset();
    _pushAvatar.reset();
}

void Info::getRank(int type, uint32_t uid, DoneCallback done) {
    service::socket().send("info.get_rank", service::fields({{"type", type}, {"uid", int64_t(uid)}}),
                           [type, uid, done](const MessagePtr& reply, const std::string& error) {
                               const auto* rank = service::okReply<pbi::Rank>(reply, error);
                               if (!rank) {
                                   if (done) done(false);
                                   return;
                               }
                               // The order matters: the leaderboard is filled first, then the
                               // event goes out, then done runs, so listeners and the caller both
                               // find the new rank in place.
                               gLeaderboard().initBestRank(uid, type, *rank);
                               engine::Value p = engine::Value::map();
                               p["type"] = type;
                               p["uid"] = int64_t(uid);
                               p["rank"] = service::messageValue(reply);
                               service::engineEvent(EventType::EVT_INFO_RANK, p);
                               if (done) done(true);
                           });
}

void Info::getRange(int type, int start, int stop, DoneCallback done) {
    service::socket().send(
        "info.get_range", service::fields({{"type", type}, {"start", start}, {"stop", stop}}),
        [type, done](const MessagePtr& reply, const std::string& error) {
            const auto* range = service::okReply<pbi::Range>(reply, error);
            // A failure sends no event and leaves the leaderboard as it was; done(false) is the
            // only sign of it.
            if (!range) {
                if (done) done(false);
                return;
            }
            // The leaderboard gets copies of the entries, while the event list below points into
            // the reply itself.
            std::vector<pbi::Rank> ranks(range->ranks().begin(), range->ranks().end());
            gLeaderboard().initBestRange(type, ranks);
            engine::Value list = engine::Value::list();
            // Each list element points at one Rank inside the reply but shares ownership of the
            // whole reply. With 10 ranks there are 10 elements and no copied message, and the
            // reply lives until the last element is released.
            for (const auto& r : range->ranks())
                list.push(engine::Value::object(std::shared_ptr<const google::protobuf::Message>(reply, &r)));
            engine::Value p = engine::Value::map();
            p["type"] = type;
            p["ranks"] = std::move(list);
            service::engineEvent(EventType::EVT_INFO_RANGE, p);
            if (done) done(true);
        });
}

void Info::getFriendOnline(uint32_t uid) {
    service::socket().send("info.online", service::fields({{"uid", int64_t(uid)}}),
                           [uid](const MessagePtr& reply, const std::string& error) {
                               // There is no callback here, so on a failure the asker hears
                               // nothing: no event is sent.
                               if (!service::okReply<pbi::Online>(reply, error)) return;
                               engine::Value p = engine::Value::map();
                               p["uid"] = int64_t(uid);
                               p["online"] = service::messageValue(reply);
                               service::centreEvent(EventType::EVT_INFO_ONLINE, p);
                           });
}

void Info::getListUserWin(int type, uint32_t uid) {
    service::socket().send("info.list_user_win", service::fields({{"type", type}, {"uid", int64_t(uid)}}),
                           [type, uid](const MessagePtr& reply, const std::string& error) {
                               // As with the online state, a failed request ends silently. On
                               // success type and uid are added from the request, so a listener
                               // can tell which player and list the data answers.
                               if (!service::okReply<pbi::Wins>(reply, error)) return;
                               engine::Value p = engine::Value::map();
                               p["type"] = type;
                               p["uid"] = int64_t(uid);
                               p["data"] = service::messageValue(reply);
                               service::engineEvent(EventType::EVT_INFO_LIST_WIN, p);
                           });
}

void Info::getGuide() {
    service::socket().send("info.get_guide", engine::Value::nil(), [](const MessagePtr& reply, const std::string& error) {
        // A failed reply leaves gGuide as it stands.
        if (const auto* g = service::okReply<pbi::Guide>(reply, error)) gGuide().init(*g);
    });
}

void Info::setGuide(int type, int step) {
    // The type travels under the key "name", unlike the rank and win requests, which use "type".
    service::socket().send("info.set_guide", service::fields({{"name", type}, {"step", step}}));
}

void Info::getGuideChips(ChipsCallback callback) {
    service::socket().send("info.get_guide_chips", engine::Value::nil(),
                           [callback = std::move(callback)](const MessagePtr& reply, const std::string& error) {
                               const auto* c = service::okReply<pbi::GuideChips>(reply, error);
                               if (!c) {
                                   if (callback) callback(0, false);
                                   return;
                               }
                               // The reply's number is handed to setChips as it is, with no adding
                               // here: a reply of 1500 gives setChips(1500) and then
                               // callback(1500, true). The balance is set first so that the
                               // callback already sees it.
                               gUser().setChips(c->chips());
                               if (callback) callback(c->chips(), true);
                           });
}

void Info::getGuideShowFirstChips(ChipsCallback callback) {
    // Uses the same request name as getGuideChips; the readonly field sets it apart. A good reply
    // goes to gGuide only, and gUser's balance is not touched.
    service::socket().send("info.get_guide_chips", service::fields({{"readonly", 1}}),
                           [callback = std::move(callback)](const MessagePtr& reply, const std::string& error) {
                               const auto* c = service::okReply<pbi::GuideChips>(reply, error);
                               if (!c) {
                                   if (callback) callback(0, false);
                                   return;
                               }
                               gGuide().setGuideChips(c->chips());
                           });
}

void Info::requestLevelup() { service::socket().send("info.levelup"); }

// Key and value go out as given; the key is not checked here.
void Info::setInfo(const std::string& key, const std::string& value) {
    service::socket().send("info.set_info", service::fields({{"key", key}, {"val", value}}));
}

}  // namespace kvm
