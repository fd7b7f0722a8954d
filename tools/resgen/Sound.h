#pragma once
// Short procedural sounds for the placeholder audio: 8-bit mono WAV, deterministic per name.

#include <cstdint>
#include <string>
#include <vector>

namespace resgen {

// Kinds: click, blip, chime, coins, rise, fall, whoosh, roar, fanfare, thud, loop.
// `hz` tunes the kinds that have a pitch (0: a default per kind). Empty when the kind is unknown.
std::vector<uint8_t> synthesize(const std::string& kind, double seconds, double hz, uint32_t seed, int rate);

// A RIFF/WAVE file of 8-bit unsigned mono samples.
std::string wavFile(const std::vector<uint8_t>& samples, int rate);

}  // namespace resgen
