#pragma once
// The game started over the native doubles (ShellRig) with a scripted server behind the
// connection double: requests are read as they are sent and answered on demand, or at once by a
// responder that plays a healthy server for the start-up data.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Entry.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvv_loading.h"
#include "app/link/FakeServer.h"
#include "app/shell/ShellRig.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "info.pb.h"
#include "main.pb.h"
#include "update/LoginLayout.h"

namespace lobbytest {

using linktest::Request;
namespace pb = kv::pb;

// An envelope answering `path` with its operation's message present and empty.
inline pb::main::Response emptyReply(const std::string& path) {
    pb::main::Response r;
    const size_t dot = path.find('.');
    const auto* pkgField = r.GetDescriptor()->FindFieldByName(path.substr(0, dot));
    if (!pkgField) return r;
    google::protobuf::Message* pkg = r.GetReflection()->MutableMessage(&r, pkgField);
    const auto* opField = pkg->GetDescriptor()->FindFieldByName(path.substr(dot + 1));
    if (opField && opField->message_type()) pkg->GetReflection()->MutableMessage(pkg, opField);
    return r;
}

inline pb::main::Response errorReply(const std::string& path, const std::string& word) {
    pb::main::Response r = emptyReply(path);
    r.mutable_system()->set_error(word);
    return r;
}

struct LobbyRig {
    shelltest::ShellRig rig;
    std::unique_ptr<linktest::FakeServer> server;  // the native part exists once the shell is loaded
    // Paths answered by hand: requests on them wait in `held`.
    std::map<std::string, std::function<bool(const Request&, pb::main::Response&)>> answers;
    std::vector<Request> held;
    std::vector<std::string> seen;
    std::vector<Request> requests;  // every request, in order
    bool autoAnswer = true;
    uint32_t uid = 4321;
    // false: the account has finished every guide, so no guide overlay covers the lobby.
    bool newPlayer = false;
    int64_t chips = 123456;

    LobbyRig() {
        kv::runEntry(*rig.boot);
        rig.advance(2);  // the update scene, then the application object and the login screen
        server = std::make_unique<linktest::FakeServer>(*rig.doubles.core);
    }

    engine::Director& director() { return rig.director(); }
    engine::Scene* running() { return director().getRunningScene(); }
    kv::DialogStack& stack() { return *kv::DialogStackGlobal::find(); }

    template <class T>
    T* find(engine::Node* from) {
        if (!from) return nullptr;
        if (auto* t = dynamic_cast<T*>(from)) return t;
        for (auto& c : from->getChildren())
            if (auto* t = find<T>(c.get())) return t;
        return nullptr;
    }
    kv::LoginScene* login() { return find<kv::LoginScene>(running()); }
    kv::MainLayer* lobby() { return find<kv::MainLayer>(running()); }
    template <class T>
    T* top() { return dynamic_cast<T*>(stack().top()); }
    std::string topMessage() {
        auto* box = top<kv::MessageUI>();
        return box ? kv::layoutText(box->node("Text_message")) : std::string();
    }

    // What a healthy server answers; false: the request is held.
    bool reply(const Request& r, pb::main::Response& out) {
        if (auto it = answers.find(r.path); it != answers.end()) return it->second(r, out);
        out = emptyReply(r.path);
        if (r.path == "auth.login_by_token") {
            auto* l = out.mutable_auth()->mutable_login_by_token();
            l->set_uid(uid);
            l->set_token(r.envelope.auth().login_by_token().token().empty() ? "guest-token-1"
                                                                            : r.envelope.auth().login_by_token().token());
        } else if (r.path == "info.ntp") {
            out.mutable_info()->mutable_ntp()->set_timestamp(1419897612000LL);
        } else if (r.path == "info.get_by_uid") {
            auto* u = out.mutable_info()->mutable_get_by_uid();
            u->set_name("guest");
            u->set_chips(chips);
            u->set_level(3);
            u->set_exp(10);
            u->set_exp_min(0);
            u->set_exp_max(100);
        } else if (r.path == "info.get_guide" && !newPlayer) {
            auto* g = out.mutable_info()->mutable_get_guide();
            g->set_guide_new(5);
            g->set_guide_head(2);
            for (auto set : {&pb::info::Guide::set_guide_friend, &pb::info::Guide::set_guide_bonus,
                             &pb::info::Guide::set_guide_hot, &pb::info::Guide::set_guide_daily,
                             &pb::info::Guide::set_guide_iap})
                (g->*set)(1);
        } else if (r.path == "payment.list_items") {
            out.mutable_payment()->mutable_list_items()->add_items();
        }
        return true;
    }

    // Answers (or holds) every request sent so far.
    void serve() {
        for (auto& r : server->take()) {
            seen.push_back(r.path);
            requests.push_back(r);
            pb::main::Response out;
            if (!autoAnswer || !reply(r, out)) {
                held.push_back(r);
                continue;
            }
            server->answer(r, out);
        }
    }
    void frame() {
        serve();
        rig.frame();
        serve();
    }
    void advance(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void seconds(double s) { advance(static_cast<int>(s * 60 + 0.5)); }
    // The newest request on a path (an empty one when there is none).
    Request last(const std::string& path) const {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->path == path) return *it;
        return {};
    }
    bool sent(const std::string& path) const { return std::find(seen.begin(), seen.end(), path) != seen.end(); }
    size_t count(const std::string& path) const { return std::count(seen.begin(), seen.end(), path); }

    // A touch on a node's centre: began and ended.
    void tap(engine::Node* n) {
        ASSERT_TRUE(n);
        auto p = n->convertToWorldSpace({n->getContentSize().width / 2, n->getContentSize().height / 2});
        director().getEventDispatcher().touchBegan(1, p);
        director().getEventDispatcher().touchEnded(1, p);
    }
    // Connection up; a guest remembered or not is the account's business.
    void connect() { rig.doubles.core->fireConnected(); }
    // Runs until the lobby is the running scene, at most `limit` seconds.
    bool untilLobby(double limit = 12) {
        for (int i = 0; i < limit * 60; ++i) {
            if (lobby()) return true;
            frame();
        }
        return lobby() != nullptr;
    }
    // A guest signs in and the lobby runs half a second with the start-up data in; false when the
    // lobby never came.
    bool guestInLobby() {
        kvm::gAccount().setLoginType(kv::Login::LOGIN_BY_GUEST);
        connect();
        if (!untilLobby()) return false;
        seconds(0.5);
        return true;
    }
};

}  // namespace lobbytest
