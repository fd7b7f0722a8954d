// The resources committed under res/ read back with the engine's own readers: every atlas
// description matches its image and keeps its frames inside it, every bitmap font has its page
// and the printable ASCII characters.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/labels/BMFont.h"
#include "engine/render/NullRenderer.h"
#include "engine/sprites/SpriteFrame.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> filesEndingIn(const std::string& ext) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(KV_SOURCE_DIR) / "res"))
        if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CommittedResources, AtlasDescriptionsMatchTheirImages) {
    // ".plist" also names particle descriptions, which carry a format of their own.
    std::vector<fs::path> plists;
    for (const auto& p : filesEndingIn(".plist"))
        if (slurp(p).find("\"kavoria-particles\"") == std::string::npos) plists.push_back(p);
    ASSERT_GE(plists.size(), 10u);
    for (const auto& p : plists) {
        std::string error;
        auto desc = parseAtlas(slurp(p), &error);
        ASSERT_TRUE(desc) << p << ": " << error;
        int w = 0, h = 0;
        ASSERT_TRUE(NullRenderer::readPngSize((p.parent_path() / desc->texture).string(), w, h)) << p;
        EXPECT_EQ(desc->textureSize, Size(float(w), float(h))) << p;  // so every frame was checked against it
        EXPECT_FALSE(desc->frames.empty()) << p;
    }
}

TEST(CommittedResources, BitmapFontsHaveTheirPageAndPrintableAscii) {
    auto fonts = filesEndingIn(".fnt");
    ASSERT_GE(fonts.size(), 6u);
    for (const auto& p : fonts) {
        std::string error;
        auto font = parseBMFont(slurp(p), &error);
        ASSERT_TRUE(font) << p << ": " << error;
        ASSERT_EQ(font->pages.size(), 1u) << p;
        int w = 0, h = 0;
        ASSERT_TRUE(NullRenderer::readPngSize((p.parent_path() / font->pages[0]).string(), w, h)) << p;
        EXPECT_EQ(font->scaleW, w) << p;
        EXPECT_EQ(font->scaleH, h) << p;
        for (char32_t c = 32; c <= 126; ++c) EXPECT_TRUE(font->glyph(c)) << p << " lacks " << int(c);
        EXPECT_GT(font->glyph('W')->xadvance, font->glyph('i')->xadvance) << p;
    }
}

}  // namespace
