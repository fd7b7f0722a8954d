#pragma once
// Sound files by machine id (999: the shared sounds) and the named sounds. An empty file name
// stands for silence: the sound operations play nothing for it.

#include <map>
#include <string>
#include <string_view>

#include "app/kavoria/kv_global.h"

using SoundTable = std::map<std::string, std::string, std::less<>>;

struct SoundConfigTable {
    SoundConfigTable();

    std::map<int, SoundTable> machines;

    // The file of a key in a machine's table; empty (silent) when either is missing.
    const std::string& sound(int machineId, std::string_view key) const;
    const SoundTable* machine(int machineId) const;

    std::string SOUND_CLICK = "effect_click.mp3";
    std::string SOUND_SLOTS_BIGWIN = "Slots_bigwin_voice.mp3";
    std::string SOUND_SLOTS_5OFKIND = "Slots_5ofkind_voice.mp3";
    std::string SOUND_TIGER_FREESPIN_START = "Tiger_freespin_start.mp3";
    std::string SOUND_TIGER_FREESPIN_WIN = "Tiger_freespin_win.mp3";
    std::string SOUND_TIGER_SPIN = "Tiger_spin.mp3";
    std::string SOUND_TIGER_SCATTER = "Tiger_scatter_appear.mp3";
    std::string SOUND_HHSR_FIRE = "HHSR_fire.mp3";
    std::string SOUND_LEVELUP = "Slots_levelup.mp3";
    std::string SOUND_LEVELUP_APPER = "Slots_levelup_appear.mp3";
    std::string HALL_PICKUP_CHIPS = "hall_pickup_chips.mp3";
    // Used only by the older machine consoles. SOUND_ROTATION_STOP is the key their columns play
    // at rest; each of them points it at its own file when it builds.
    mutable std::string SOUND_ROTATION_STOP = "Tiger_rotation_stop.mp3";
    std::string SOUND_DOLPHIN_STOP = "Dolphin_rotation_stop.mp3";
    std::string SOUND_VOLCANO_STOP = "Volcano_rotation_stop.mp3";
    std::string SOUND_TIGER_ROTATION = "Tiger_rotation.mp3";
    std::string SOUND_TIGER_WIN = "Tiger_win.mp3";
    std::string SOUND_TIGER_FREEBGM = "Tiger_freebgm.mp3";
    std::string SOUND_TIGER_3SCATTER = "Tiger_3scatter_appear.mp3";
    std::string SOUND_FAST_ROTATION = "HHSR_rotation.mp3";
    std::string SOUND_DOLPHIN_SCATTER = "Dolphin_scatter_appear.mp3";
    std::string SOUND_DOLPHIN_ACTIVE = "Dolphin_active.mp3";
    std::string SOUND_DOLPHIN_EFFECT = "Dolphin_effect.mp3";
    std::string SOUND_DOLPHIN_ENTER = "Dolphin_enter.mp3";
    std::string SOUND_ZESU_WILD = "Zesu_wild_appear.mp3";
};

struct SoundConfigTag {
    static constexpr const char name[] = "SoundConfig";
};
using SoundConfigGlobal = kv::Global<const SoundConfigTable, SoundConfigTag>;
inline const SoundConfigTable& SoundConfig() { return SoundConfigGlobal::get(); }
