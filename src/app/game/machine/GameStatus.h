#pragma once
// Reel motion constants shared by the reel columns.

// Pixels one unit of reel speed moves the cells per frame.
inline constexpr float gRollSpeedAddition = 3;
