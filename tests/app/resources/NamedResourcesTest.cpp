// The resources the screens ask for by name are found along the game's search folders and load
// without a placeholder: sounds of the sound tables, atlases, bitmap fonts and the frames that
// the slot machine and the shared effects play.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "app/GameConfig.h"
#include "app/SoundConfig.h"
#include "app/game/GameTools.h"
#include "engine/audio/AudioEngine.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/platform/FileUtils.h"
#include "engine/sprites/Animation.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/support/EngineFixture.h"
#include "update/UpdateApp.h"

using namespace engine;

namespace {

// Looks files up in the real source tree, through the folders the updater uses, and gathers the
// media warnings, since a missing picture may otherwise pass unnoticed behind a placeholder.
struct NamedResourcesTest : kvtest::EngineFixture {
    FileUtils files;
    // Optional so that the global installation starts once the search paths are set and can be
    // ended by hand in TearDown. It is declared after files, so it is also destroyed before the
    // object it refers to.
    std::optional<FileUtilsGlobal::Install> filesInstall;
    std::vector<std::string> warnings;
    void SetUp() override {
        files.setNoticeHandler([](const std::string&) {});
        files.setDefaultResourceRootPath(KV_SOURCE_DIR);
        // Taking the list from UpdateApp keeps the test on the game's own folders and their order;
        // a copy here could drift from it.
        for (const char* folder : kv::UpdateApp::searchFolders()) files.addSearchPath(folder);
        filesInstall.emplace(files);
        // The handler captures this and writes to a member, so warnings raised while a test loads
        // its resources can be checked at its end.
        director.getMedia().setWarningHandler([this](const std::string& m) { warnings.push_back(m); });
    }
    void TearDown() override {
        // The engine is torn down first, while file lookup is still installed, and the
        // installation is released after it.
        kvtest::EngineFixture::TearDown();
        filesInstall.reset();
    }
};

TEST_F(NamedResourcesTest, EverySoundOfTheSoundTablesResolves) {
    SoundConfigTable t;
    // Answers an empty string for a name that is not found, so a missing file cannot pass as a
    // path.
    FileLocator locate = [this](const std::string& n) { return files.isFileExist(n) ? files.fullPathForFilename(n) : std::string(); };
    std::vector<std::string> names = {t.SOUND_CLICK, t.SOUND_SLOTS_BIGWIN, t.SOUND_SLOTS_5OFKIND, t.SOUND_TIGER_FREESPIN_START,
        t.SOUND_TIGER_FREESPIN_WIN, t.SOUND_TIGER_SPIN, t.SOUND_TIGER_SCATTER, t.SOUND_HHSR_FIRE, t.SOUND_LEVELUP,
        t.SOUND_LEVELUP_APPER, t.HALL_PICKUP_CHIPS, t.SOUND_ROTATION_STOP, t.SOUND_DOLPHIN_STOP, t.SOUND_VOLCANO_STOP,
        t.SOUND_TIGER_ROTATION, t.SOUND_TIGER_WIN, t.SOUND_TIGER_FREEBGM, t.SOUND_TIGER_3SCATTER, t.SOUND_FAST_ROTATION,
        t.SOUND_DOLPHIN_SCATTER, t.SOUND_DOLPHIN_ACTIVE, t.SOUND_DOLPHIN_EFFECT, t.SOUND_DOLPHIN_ENTER, t.SOUND_ZESU_WILD,
        "city_bgm.mp3", "hall_bgm.mp3"};
    // The machines' own sounds are added to the names listed above. An empty entry names no file
    // and is passed over.
    for (const auto& [id, table] : t.machines)
        for (const auto& [key, file] : table)
            if (!file.empty()) names.push_back(file);
    // The list above holds 26 names, so at least 35 must come from the machine tables. Were those
    // tables empty, the loop below would pass without having looked at them.
    ASSERT_GT(names.size(), 60u);
    for (const auto& n : names) EXPECT_NE(resolveAudioFile(n, locate), "") << n;
}

TEST_F(NamedResourcesTest, AtlasesFontsAndFramesLoadWithoutPlaceholders) {
    // One cache receives all the atlases, so the checks further down ask whether a frame is in any
    // of them, not in which one.
    SpriteFrameCache& frames = director.getMedia().frames();
    for (const char* plist : {"res/common/loading.plist", "res/common/common_ui.plist", "expression.plist",
                              "game_autospin_ani.plist", "gift_shop_item.plist", "chat_speak.plist", "hall.plist",
                              "zirav_azuza_icon.plist", "common.plist", "waterfall.plist", "aurora.plist",
                              "freeze.plist", "col_preheat.plist", "iap_wheel_ani.plist", "iap_fire_flower.plist",
                              "themes.plist", "iap_wheel.plist"})
        EXPECT_TRUE(frames.addSpriteFramesWithFile(plist)) << plist;
    // The machine names its compressed texture; the PNG of the same stem stands in.
    EXPECT_TRUE(frames.addSpriteFramesWithFile("common.plist", "common.pvr.ccz"));
    EXPECT_TRUE(frames.addSpriteFramesWithFile("coins.plist"));

    std::vector<std::string> named = {"common_loading.png", "itemBarNor.png", "itemBarFree.png", "item_heart.png",
        "line_type1.png", "item_jack2.png", "item_jack3.png", "item_jack4.png", "chat_popup_box.png", "l_wak.png",
        "l_z_wk.png", "l_y_wk.png", "l_ztx.png", "l_ytx.png", "mail_num_1.png", "mail_num_2.png", "person_shadow.png",
        "guide_mask.png", "guide_arrow.png", "button_green.png", "iap_result_icon.png", "gift_package_gold.png", "hot_machine_1.png"};
    // The symbol frames of the slot helper's older table, ids 1 to 16.
    for (const char* f : {"item_spec1.png", "item1.png", "item2.png", "item5.png", "item4.png", "item3.png", "item6.png",
                          "item7.png", "item8.png", "item9.png", "item10.png", "item_wild1.png", "item_free1.png",
                          "triton_spec.png", "2048_bigs2.png"})
        named.push_back(f);
    for (const auto& n : named) EXPECT_TRUE(frames.hasSpriteFrame(n)) << n;

    // A numbered run of frames, both ends included: 1 to 5 means five frames, and 0 to 17 means
    // eighteen.
    struct Seq {
        const char* base;
        int first, last;
    } seqs[] = {{"click_star_", 1, 5}, {"aurora_", 1, 19}, {"2048_gs_bk", 1, 5}, {"jackpot_000", 1, 14},
                {"coin_000", 1, 15}, {"coin_loop000", 1, 15}, {"game_autospin_ani_", 1, 24}, {"expression_", 0, 17},
                {"levelup_star_bomb_", 1, 2}, {"levelup_star_tail_", 1, 3}, {"hot_fire_up_", 1, 7},
                {"hot_fire_loop_", 1, 12}, {"iap_fire_blue_", 1, 18}};
    for (const auto& s : seqs)
        for (int n = s.first; n <= s.last; ++n)
            EXPECT_TRUE(frames.hasSpriteFrame(Animation::frameName(s.base, n))) << Animation::frameName(s.base, n);
    // A name in the cache does not prove that a picture is behind it, so one frame is asked for
    // its texture as well.
    ASSERT_TRUE(frames.getSpriteFrameByName("item1.png")->getTexture());
    EXPECT_EQ(frames.getSpriteFrameByName("item1.png")->getOriginalSize().width, 150);  // the reels' base width

    for (const char* fnt : {"zibian_fnt.fnt", "res/gold_zi.fnt", "font/iapwenben.fnt", "blue_chat.fnt",
                            "shangpingshuzi.fnt", "WhiteYing.fnt"}) {
        auto l = LabelBMFont::create("1,222,222", fnt);
        // A label is created even when its font cannot be loaded; the fallback flag is what tells
        // the two apart.
        EXPECT_FALSE(l->isFallback()) << fnt;
    }
    // The message is evaluated only when the check fails, that is when there is at least one
    // warning, so front() is not called on an empty list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// Every frame an atlas of res/ holds, read from the atlases themselves.
std::set<std::string> allFrames() {
    // A set, because atlases may share frame names and the callers only ask whether a name exists.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(KV_SOURCE_DIR) + "/res")) {
        if (e.path().extension() != ".plist") continue;
        std::ifstream in(e.path());
        // The extra parentheses around the first iterator keep this from being read as a function
        // declaration.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A .plist need not be an atlas; one that yields no description adds no names.
        if (auto desc = parseAtlas(text, nullptr))
            for (const auto& f : desc->frames) names.insert(f.name);
    }
    return names;
}

// The names the game's tables give, numbers of frame sequences expanded: the machines' symbol
// frames and their symbol animations, the hot list's pictures, the halls' layouts and music and
// the avatars' figure models. Each is a frame of an atlas in res/ or a file along the search
// folders (models as their ".json" description).
TEST_F(NamedResourcesTest, EveryNameOfTheGameTablesIsInRes) {
    const std::set<std::string> frames = allFrames();
    // Stops here with one clear failure if the atlases were not read, instead of reporting each
    // wanted name as missing.
    ASSERT_GT(frames.size(), 500u);
    const GameConfigTable config;
    std::vector<std::string> wanted;
    for (const auto& [id, info] : config.kMachineInfo) {
        for (const auto& [symbol, frame] : symbolFrames(id)) {
            // The frame table may go beyond the symbols a machine uses, so ids above its maxSymbol
            // are left out.
            if (symbol <= info.maxSymbol) wanted.push_back(frame);
        }
        // The badge test sits in the loop condition, so an animation marked jackpotBadge adds no
        // names. For the others both ends count: 1 to 3 gives three frames.
        for (const auto& [symbol, a] : info.ani_item)
            for (int n = a.ani_Begin; !a.jackpotBadge && n <= a.ani_End; ++n) wanted.push_back(Animation::frameName(a.ani_BaseName, n));
    }
    for (const auto& slot : config.kSlots) wanted.push_back(slot.config);
    // A name wanted by several machines is checked again for each, which does no harm.
    for (const auto& name : wanted) EXPECT_TRUE(frames.count(name)) << "no atlas holds " << name;

    FileLocator locate = [this](const std::string& n) { return files.isFileExist(n) ? files.fullPathForFilename(n) : std::string(); };
    for (const auto& [key, hall] : config.kHallGroup) {
        // An empty layout or music entry means there is nothing to look for. A layout must exist
        // under its exact name, while music goes through the audio resolver.
        if (!hall.csb.empty()) EXPECT_TRUE(files.isFileExist(hall.csb)) << key << ": " << hall.csb;
        if (!hall.music.empty()) EXPECT_NE(resolveAudioFile(hall.music, locate), "") << key << ": " << hall.music;
    }
    for (const auto& [id, avatar] : config.kAvatars) {
        // Cuts the last extension, so "a.b.c" becomes "a.b". Without a dot, rfind gives npos and
        // substr keeps the whole name.
        const std::string stem = avatar.config.substr(0, avatar.config.rfind('.'));
        // Either the named model file or its ".json" description is enough.
        EXPECT_TRUE(files.isFileExist(avatar.config) || files.isFileExist(stem + ".json")) << "avatar " << id << ": " << avatar.config;
    }
}

}  // namespace
