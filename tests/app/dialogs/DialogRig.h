#pragma once
// A headless engine that finds the game's resources along its search folders, with the shared
// atlas of the dialogs loaded; warnings of the media and the layout loader are collected.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/layout/LayoutLoader.h"
#include "engine/platform/FileUtils.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/support/EngineFixture.h"
#include "update/UpdateApp.h"

namespace kvtest {

struct ResourceRig : EngineFixture {
    engine::FileUtils files;
    std::optional<engine::FileUtilsGlobal::Install> filesInstall;
    std::vector<std::string> messages;
    void SetUp() override {
        files.setNoticeHandler([](const std::string&) {});
        files.setDefaultResourceRootPath(KV_SOURCE_DIR);
        for (const char* folder : kv::UpdateApp::searchFolders()) files.addSearchPath(folder);
        filesInstall.emplace(files);
        director.getMedia().setWarningHandler([this](const std::string& m) { messages.push_back(m); });
        engine::LayoutLoader::setMessageHandler([this](const std::string& m) { messages.push_back(m); });
        ASSERT_TRUE(director.getMedia().frames().addSpriteFramesWithFile("common_ui.plist"));
    }
    void TearDown() override {
        engine::LayoutLoader::setMessageHandler(nullptr);
        EngineFixture::TearDown();
        filesInstall.reset();
    }
};

// A node by its path of names from `root` ("Panel_public/Image_bg"); null when absent.
inline engine::Node* byPath(engine::Node* root, const std::string& path) {
    std::stringstream in(path);
    std::string part;
    engine::Node* n = root;
    while (n && std::getline(in, part, '/')) n = n->getChildByName(part);
    return n;
}

}  // namespace kvtest
