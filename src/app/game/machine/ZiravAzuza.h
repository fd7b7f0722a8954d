#pragma once
// The console of machine 1, a video slot of 4 rows and 5 columns: it builds the reel set in the
// room's machine panel, turns a spin into "slots.spin", hands the reply to the reels, follows
// each column's stop (the scatter chain over the first columns), and plays out what the result
// holds: sticky respins, free spins and their pop-up, the count-up and crediting of the win, the
// one award celebration of the spin, the win lines and the next automatic or free spin.
//
// Besides the flow every room sees, the console keeps the player's balance honest:
// - a spin refused with an error word, lost to a time-out, or whose reply does not fit the reels
//   gives the bet deducted locally back and asks the server for the balance again;
// - no paid spin starts while free spins are won, pending or running, or an award is showing;
// - the bonuses of every result of a reply are looked at, so an award of an earlier respin
//   counts, and the win of a sticky chain that ends the last free spin ends the free spins too;
// - only the close of the pop-up or celebration the chain waits for moves it on;
// - a win still counting up when the room goes is credited.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/game/GameTools.h"
#include "app/game/machine/ConsoleBase.h"
#include "engine/base/Value.h"
#include "slots.pb.h"

class Machine;

namespace engine {
class EventListenerCustom;
}

namespace kv {

class ZiravAzuza : public ConsoleBase {
public:
    enum class Awaiting { Nothing, FreeSpinPopup, Award };

    ZiravAzuza();
    ~ZiravAzuza() override;

    void init(MachineHost* scene, engine::Node* panel, engine::Node* board) override;
    void start() override {}
    bool spinStart() override;
    void destroy() override;

    void initGear();
    void startUpdateMachine();
    void update();
    void spinResult(const std::shared_ptr<const google::protobuf::Message>& reply, const std::string& error);
    void evtStopOne(const engine::Value& event);
    void insertBaseBonusTable(int type);
    void showDialog();
    void evtCloseDlg(const engine::Value& param);
    void registerEvent();
    // The console's own speeding count-up on `label` from `oldAmount` by `win` (nothing calls it:
    // the win counts up on LAST WIN through the room's count-up).
    void rollMoney(engine::Node* label, int64_t oldAmount, int64_t win, std::function<void()> callback = {});
    void stopRollMoney();
    const SpeedingRollMoney& rollMoneyState() const { return _rollMoney; }

    Machine* machine() const override { return _machine1.get(); }
    int freeSpinNum() const { return _freeSpinNum; }
    Awaiting awaiting() const { return _awaiting; }
    const std::vector<int>& baseBonus() const { return _baseBonus; }
    int baseBonusIndex() const { return _baseBonusIndex; }
    const std::optional<std::vector<int>>& scatterChain() const { return _freeSpin; }

protected:
    bool reelsTurning() const override;
    void onReply(const MessagePtr& reply, const std::string& error) override { spinResult(reply, error); }

private:
    void sendSpin(bool paid);
    void endOfResult();
    void endStep();
    void startSticky(const std::vector<std::pair<int, int>>& cells);
    void nextFreeSpinLater();
    void requestFreeSpin();
    void setBars(bool free, bool animate, int upTo = 5);
    void showFreeSpinLabel(int n);

    engine::Node* _gameLayer = nullptr;
    engine::Node* _imgBg = nullptr;
    std::unique_ptr<Machine> _machine1;
    engine::Scheduler::Handle schedulerEntry = 0;
    std::optional<std::vector<int>> _freeSpin = std::vector<int>{};
    int _freeSpinNum = 0;
    std::vector<int> _baseBonus;
    int _baseBonusIndex = 1;
    std::map<int, kv::pb::slots::Bonus> _baseBonusParams;
    SpeedingRollMoney _rollMoney;
    Awaiting _awaiting = Awaiting::Nothing;
    engine::EventListenerCustom* _stopListener = nullptr;
};

}  // namespace kv
