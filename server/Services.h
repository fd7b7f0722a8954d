// Registers every package's operations on the dispatch table.
#pragma once

namespace standin {

class Server;
class World;
void registerAll(Server& server, World& world);

}  // namespace standin
