// Package "hall": lobby halls, walks, treasures and their pushes.
#pragma once

namespace standin {

class Server;
class World;
void registerHall(Server& server, World& world);

inline constexpr const char* kErrHallInvalid = "HALL_INVALID_TYPE";
inline constexpr const char* kErrHallInvalidRoom = "HALL_INVALID_ROOM";
inline constexpr const char* kErrHallFull = "HALL_FULL";
inline constexpr const char* kErrNotInHall = "HALL_NOT_IN_HALL";
inline constexpr const char* kErrHallMove = "HALL_INVALID_MOVE";
inline constexpr const char* kErrNoTreasure = "HALL_NO_TREASURE";

}  // namespace standin
