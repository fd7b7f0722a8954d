/*
 * Maps a machine id and a sound key to a file name, and looks the pair up. The constructor fills
 * one table per id; a lookup then takes two steps, sound() asking machine() for the table and
 * searching it for the key. A miss at either step ends in an empty string, and no other machine's
 * table is tried in its place.
 */
#include "app/SoundConfig.h"

SoundConfigTable::SoundConfigTable() {
    // The keys under id 999 appear in none of the tables 1 to 4, so a caller must pass 999 to
    // reach them: sound(999, "autospin") gives "autospin.mp3", sound(1, "autospin") gives "".
    machines[999] = {
        {"machine_jackpot_bg", "Tiger_jackpot_bg.mp3"},
        {"daily_jackpot", "Tiger_jackpot_r.mp3"},
        {"daily_avatar", "daily_avatar.mp3"},
        {"special_fly", "chips_fly.mp3"},
        {"special_fly1", "chips_fly1.mp3"},
        {"special_4_light", "special_4_light.mp3"},
        {"special_bg_music", "special_bgm.mp3"},
        {"special_spin", "special_spin.mp3"},
        {"special_wheel", "special_zhuanpan.mp3"},
        {"special_wheel_stop", "special_zhuanpan_stop.mp3"},
        {"special_lizi_round", "special_lizi_round.mp3"},
        {"special_lizi_fly", "special_lizi_fly.mp3"},
        {"special_lizi_spin", "special_lizi_SPIN.mp3"},
        {"special_lizi_level", "special_lizi_LEVEL.mp3"},
        {"special_lizi_friend", "special_lizi_FRIEND.mp3"},
        {"special_lizi_total", "special_lizi_TOTAL.mp3"},
        {"iap_wheel_popup", "IAP_popup.mp3"},
        {"iap_wheel_run", "IAP_wheel.mp3"},
        {"iap_wheel_number", "number_scroll.mp3"},
        {"special_jump", "chips_jump.mp3"},
        {"hall_hot_fire", "btn_hot_fire.mp3"},
        {"autospin", "autospin.mp3"},
        {"sendgift", "Dolphin_effect.mp3"},
    };
    // One file can serve several keys: "lines" and "win" share Tiger_win.mp3, so replacing that
    // file changes both. An entry set to "", such as "line" or "scatter2", reads through sound()
    // just like a missing key; only a caller searching the table from machine() can tell them
    // apart.
    machines[1] = {
        {"BackgroundMusic", "Tiger_bgm.mp3"},
        {"spin", "Tiger_spin.mp3"},
        {"rotation", "Tiger_rotation.mp3"},
        {"specialRotation", "HHSR_rotation.mp3"},
        {"drop", "Tiger_rotation_stop.mp3"},
        {"lines", "Tiger_win.mp3"},
        {"line", ""},
        {"wild", "Zesu_wild_appear.mp3"},
        {"fire", "HHSR_fire.mp3"},
        {"fire_rotation_start", "HHSR_rotation_start.mp3"},
        {"fire_rotation", "HHSR_rotation.mp3"},
        {"fire_wild", "HHSR_stop.mp3"},
        {"scatter_appear", "Tiger_scatter_appear.mp3"},
        {"scatter3", "Tiger_3scatter_appear.mp3"},
        {"fiveofkind", "Slots_5ofkind_voice.mp3"},
        {"bigwin_board", "Slots_bigwin_voice.mp3"},
        {"bigwin_score", "Tiger_bigwin.mp3"},
        {"bigwin_coin", "Coins_drop.mp3"},
        {"freespin_start", "Tiger_freespin_start.mp3"},
        {"freespin_win", "Tiger_freespin_win.mp3"},
        {"freespin_bgm", "Tiger_freebgm.mp3"},
        {"roar", "Tiger_roar.mp3"},
        {"win", "Tiger_win.mp3"},
        {"levelup_appear", "Slots_levelup_appear.mp3"},
        {"levelup", "Slots_levelup.mp3"},
        {"scatter2", ""},
    };
    // Our own machines: the two older consoles and the pair mode.
    machines[2] = {
        {"BackgroundMusic", "Dolphin_bgm.mp3"}, {"spin", "Dolphin_spin.mp3"},
        {"rotation", "Dolphin_rotation.mp3"},    {"specialRotation", "HHSR_rotation.mp3"},
        {"drop", "Dolphin_rotation_stop.mp3"},   {"lines", "Dolphin_win.mp3"},
        {"line", ""},                            {"scatter_appear", "Dolphin_scatter_appear.mp3"},
    };
    // Without a "scatter_appear" entry, sound(3, "scatter_appear") is "", while machine 2 has a
    // file for it.
    machines[3] = {
        {"BackgroundMusic", "Volcano_bgm.mp3"}, {"spin", "Volcano_spin.mp3"},
        {"rotation", "Volcano_rotation.mp3"},    {"specialRotation", "HHSR_rotation.mp3"},
        {"drop", "Volcano_rotation_stop.mp3"},   {"lines", "Volcano_win.mp3"},
        {"line", ""},
    };
    // The "heart_" keys exist for this machine alone.
    machines[4] = {
        {"BackgroundMusic", "Lovers_bgm.mp3"},  {"spin", "Lovers_spin.mp3"},
        {"rotation", "Lovers_rotation.mp3"},     {"specialRotation", "HHSR_rotation.mp3"},
        {"drop", "Lovers_rotation_stop.mp3"},    {"lines", "Lovers_win.mp3"},
        {"line", ""},                            {"heart_full", "heart_full.mp3"},
        {"heart_half", "heart_half.mp3"},        {"heart_appear", "heart_appear.mp3"},
        {"heart_click", "heart_click.mp3"},      {"heart_receive", "heart_receive.mp3"},
        {"heart_end", "heart_end.mp3"},
    };
}

// Null for an id without a table, such as 5. The pointer leads into this object's own map, so it
// must not outlive the object.
const SoundTable* SoundConfigTable::machine(int machineId) const {
    // A find, unlike the constructor's [], adds no empty table for an unknown id.
    auto it = machines.find(machineId);
    return it == machines.end() ? nullptr : &it->second;
}

const std::string& SoundConfigTable::sound(int machineId, std::string_view key) const {
    // Static because the result is a reference: a local string would be gone when the caller reads
    // it.
    static const std::string silent;
    const SoundTable* t = machine(machineId);
    if (!t) return silent;
    auto it = t->find(key);
    return it == t->end() ? silent : it->second;
}
