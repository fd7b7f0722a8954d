#pragma once
// Layout tests: the headless engine with the layout fixtures of tests/data/layout on the search
// path, and the loader's messages captured.

#include <optional>
#include <string>
#include <vector>

#include "engine/layout/LayoutLoader.h"
#include "engine/platform/FileUtils.h"
#include "engine/support/EngineFixture.h"

namespace kvtest {

struct LayoutFixture : EngineFixture {
    engine::FileUtils files;
    std::optional<engine::FileUtilsGlobal::Install> filesInstall;
    std::vector<std::string> messages;

    LayoutFixture() {
        files.setSearchPaths({std::string(KV_TEST_DATA_DIR) + "/layout"});
        files.setPopupNotify(false);
        filesInstall.emplace(files);
        engine::LayoutLoader::setMessageHandler([this](const std::string& m) { messages.push_back(m); });
    }
    ~LayoutFixture() override {
        engine::LayoutLoader::setMessageHandler(nullptr);
        filesInstall.reset();
    }
    size_t count(const std::string& prefix, const std::string& part) const {
        size_t n = 0;
        for (auto& m : messages)
            if (m.rfind(prefix, 0) == 0 && m.find(part) != std::string::npos) ++n;
        return n;
    }
};

}  // namespace kvtest
