/*
 * Calls each package's register function on the one server and hands all but the auth one the same
 * World, so the handlers they add can work on shared state while auth gets by without it.
 */
#include "server/Services.h"

#include "server/AuthService.h"
#include "server/BonusService.h"
#include "server/FacebookService.h"
#include "server/FriendService.h"
#include "server/GiftService.h"
#include "server/HallService.h"
#include "server/InfoService.h"
#include "server/PaymentService.h"
#include "server/SlotsService.h"

namespace standin {

void registerAll(Server& server, World& world) {
    registerAuth(server);
    registerSlots(server, world);
    registerInfo(server, world);
    registerPayment(server, world);
    registerHall(server, world);
    registerFriend(server, world);
    registerGift(server, world);
    registerBonus(server, world);
    registerFacebook(server, world);
}

}  // namespace standin
