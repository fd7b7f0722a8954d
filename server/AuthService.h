// Sign-in and sign-out: "auth.login_by_token", "auth.login_by_facebook", "auth.logout".
#pragma once

namespace standin {

class Server;
void registerAuth(Server& server);

}  // namespace standin
