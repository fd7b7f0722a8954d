/*
 * Exercises file lookup, the writable folder, and the file and folder operations of FileUtils on
 * real temporary directories. Lookups walk an ordered list of folders and remember what they
 * found, so several tests change the disk or the list between two reads of one name to see which
 * copy answers. Relative reads are resolved through that list, while relative writes land in the
 * writable folder. The last test covers the shared instance, which exists just as long as its
 * owner keeps it installed.
 */
#include "engine/platform/FileUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/platform/TempDir.h"

using engine::FileUtils;
using engine::FileUtilsGlobal;
using testutil::TempDir;

namespace {

// Two separate roots stand in for the shipped resources (bundle) and the player's writable folder
// (data). Members are destroyed in reverse order, so fu goes before the folders it points into.
struct FileUtilsTest : ::testing::Test {
    TempDir bundle, data;
    FileUtils fu;
    std::vector<std::string> notices;

    void SetUp() override {
        fu.setDefaultResourceRootPath(bundle.path());
        fu.setWritablePath(data.path());
        // The handler holds a pointer to the fixture, which is sound because fu is a member and
        // cannot outlive it.
        fu.setNoticeHandler([this](const std::string& m) { notices.push_back(m); });
    }
};

}  // namespace

TEST_F(FileUtilsTest, SearchPathsAreComposedAgainstTheRootInOrder) {
    EXPECT_EQ(fu.getSearchPaths(), std::vector<std::string>{bundle.path()});
    fu.addSearchPath(data.path() + "cached_res/res/hall");
    fu.addSearchPath("res/hall");
    fu.addSearchPath("res/hall/");  // a repeat is kept: the caller's order is the lookup order
    fu.addSearchPath("src", true);
    // The root itself is an entry from the start. Passing true put "src" ahead of it, the other
    // folders were appended, and each entry got the root prefix if relative and a closing slash if
    // it lacked one.
    EXPECT_EQ(fu.getSearchPaths(), (std::vector<std::string>{bundle.path() + "src/", bundle.path(),
                                                             data.path() + "cached_res/res/hall/",
                                                             bundle.path() + "res/hall/", bundle.path() + "res/hall/"}));

    TempDir other;
    fu.setDefaultResourceRootPath(other.path());  // relative folders follow the root
    EXPECT_EQ(fu.getSearchPaths()[0], other.path() + "src/");
    // An absolute folder is kept as given, so moving the root leaves it alone.
    EXPECT_EQ(fu.getSearchPaths()[2], data.path() + "cached_res/res/hall/");

    // Setting the list replaces it outright: the root entry is gone too, and two folders give
    // exactly two entries.
    fu.setSearchPaths({"a", "/abs/b/"});
    EXPECT_EQ(fu.getSearchPaths(), (std::vector<std::string>{other.path() + "a/", "/abs/b/"}));
}

TEST_F(FileUtilsTest, FirstMatchWinsAndTheCacheHoldsUntilPurged) {
    bundle.put("res/hall/LoginScene.csb", "bundle");
    bundle.put("res/common/loading.plist", "initial");
    const std::string cache = data.path() + "cached_res/";
    // The download folder is added before the bundle's folder of the same name, so a downloaded
    // copy shadows the shipped one.
    fu.addSearchPath(cache + "res/hall");
    fu.addSearchPath("res/hall");

    // The initial location answers full relative names; bare names come from the folders.
    EXPECT_EQ(fu.fullPathForFilename("res/common/loading.plist"), bundle.path() + "res/common/loading.plist");
    EXPECT_EQ(fu.fullPathForFilename("LoginScene.csb"), bundle.path() + "res/hall/LoginScene.csb");

    // A newer copy lands in the download cache: the resolved path is remembered until purged.
    data.put("cached_res/res/hall/LoginScene.csb", "downloaded");
    // The download folder ranks first, yet the remembered path still answers; without the purge
    // below, a fresh download would stay unseen.
    EXPECT_EQ(fu.getStringFromFile("LoginScene.csb"), "bundle");
    fu.purgeCachedEntries();
    EXPECT_EQ(fu.getStringFromFile("LoginScene.csb"), "downloaded");

    // Changing the list drops resolutions made under the old one.
    fu.addSearchPath("res/hall", true);
    // The bundle's folder now stands at the front, so its copy wins although the downloaded file
    // is still on disk.
    EXPECT_EQ(fu.getStringFromFile("LoginScene.csb"), "bundle");

    // Removing a file through FileUtils forgets where it was found.
    fu.setSearchPaths({cache + "res/hall", "res/hall"});
    EXPECT_EQ(fu.getStringFromFile("LoginScene.csb"), "downloaded");
    EXPECT_TRUE(fu.removeFile(cache + "res/hall/LoginScene.csb"));
    // If the removed path were still remembered, this read would go to a deleted file instead of
    // falling through to the bundle.
    EXPECT_EQ(fu.getStringFromFile("LoginScene.csb"), "bundle");
    EXPECT_TRUE(notices.empty());
}

TEST_F(FileUtilsTest, AbsoluteAndEmptyNamesAndFoldersAreNotLookedUp) {
    bundle.put("res/x.png", "x");
    // An absolute name comes back unchanged without a check on disk, so a non-empty result does
    // not prove that the file exists; isFileExist does that.
    EXPECT_EQ(fu.fullPathForFilename("/nowhere/y.png"), "/nowhere/y.png");
    EXPECT_FALSE(fu.isFileExist("/nowhere/y.png"));
    EXPECT_TRUE(fu.isFileExist(bundle.path() + "res/x.png"));
    EXPECT_EQ(fu.fullPathForFilename(""), "");
    EXPECT_EQ(fu.fullPathForFilename("res"), "") << "a folder is not a file";
    EXPECT_TRUE(fu.isDirectoryExist("res"));
}

TEST_F(FileUtilsTest, MissingFileNoticeFollowsTheSwitch) {
    EXPECT_EQ(fu.fullPathForFilename("gone.png"), "");
    EXPECT_FALSE(fu.readFile("gone2.png").has_value());
    // One miss from resolving and one from reading: readFile reports its failed lookup once, not
    // twice.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("gone.png"), std::string::npos);

    EXPECT_FALSE(fu.isFileExist("gone3.png"));  // existence checks never notify
    // -1 marks a missing file, since 0 is the size of an empty one.
    EXPECT_EQ(fu.getFileSize("gone3.png"), -1);
    fu.setPopupNotify(false);
    EXPECT_FALSE(fu.isPopupNotify());
    EXPECT_EQ(fu.fullPathForFilename("gone.png"), "");
    // The switch silences the notice but not the result: misses still give an empty string.
    EXPECT_EQ(fu.getStringFromFile("gone.png"), "");
    EXPECT_EQ(notices.size(), 2u);
}

TEST(FileUtilsWritable, DefaultComesFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string expected;
        engine::AppIdentity identity{"kavoria", "KAVORIA_DATA"};
    };
    // The identity's own variable wins and is used as the whole path. Next comes an absolute
    // XDG_DATA_HOME with the app name appended, then HOME with .local/share and the app name. An
    // empty variable counts as unset, so the fourth row falls through to HOME.
    const Case cases[] = {
        {{{"KAVORIA_DATA", "/d/k"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/d/k/"},
        {{{"XDG_DATA_HOME", "/x/"}, {"HOME", "/h"}}, "/x/kavoria/"},
        {{{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}}, "/h/.local/share/kavoria/"},  // relative XDG is ignored
        {{{"KAVORIA_DATA", ""}, {"HOME", "/h/"}}, "/h/.local/share/kavoria/"},
        // The names are the identity's, not the engine's.
        {{{"KAVORIA_DATA", "/d/k"}, {"DEMO_DATA", "/d/demo"}}, "/d/demo/", {"demo", "DEMO_DATA"}},
        {{{"KAVORIA_DATA", "/d/k"}, {"HOME", "/h"}}, "/h/.local/share/demo/", {"demo", "DEMO_DATA"}},
        {{{"KAVORIA_DATA", "/d/k"}, {"HOME", "/h"}}, "/h/.local/share/demo/", {"demo", ""}},  // no variable
    };
    for (const auto& c : cases) {
        // Mimics getenv: null for an unset name. The pointer refers to text in the case's own map,
        // so it stays valid during the call.
        auto env = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(FileUtils::defaultWritablePath(c.identity, env), c.expected);
    }
}

TEST_F(FileUtilsTest, WritableDirectoryIsCreatedAndRelativeWritesGoThere) {
    TempDir parent;
    fu.setWritablePath(parent.path() + "deep/er");
    EXPECT_EQ(fu.getWritablePath(), parent.path() + "deep/er/");
    EXPECT_TRUE(std::filesystem::is_directory(parent.path() + "deep/er"));

    // The explicit length keeps the bytes after the NUL; without it the string would end at "a".
    // The CR LF pair would expose any text-mode translation.
    const std::string bytes("a\0b\xff\r\n", 6);
    ASSERT_TRUE(fu.writeFile("blob.bin", bytes));
    EXPECT_EQ(testutil::slurp(parent.path() + "deep/er/blob.bin"), bytes);
    EXPECT_EQ(fu.getFileSize(parent.path() + "deep/er/blob.bin"), 6);
    EXPECT_EQ(fu.readFile(parent.path() + "deep/er/blob.bin").value(), bytes);
}

TEST_F(FileUtilsTest, WritesReplaceWholeFilesAndLeaveNoTemporaries) {
    const std::string target = data.path() + "state.txt";
    ASSERT_TRUE(fu.writeFile(target, std::string(10000, 'a')));
    // Five bytes over ten thousand: a write that did not replace the whole file would leave a tail
    // of old bytes.
    ASSERT_TRUE(fu.writeFile(target, "short"));
    EXPECT_EQ(testutil::slurp(target), "short");
    ASSERT_TRUE(fu.writeFile(target, ""));
    EXPECT_EQ(fu.getFileSize(target), 0);
    EXPECT_EQ(fu.readFile(target).value(), "");

    // Writing does not create missing parent folders, and a path that ends in a slash names no
    // file.
    EXPECT_FALSE(fu.writeFile(data.path() + "no/such/dir/f.txt", "x"));
    EXPECT_FALSE(fu.writeFile(data.path() + "dir/", "x"));
    // The listing holds just the target, so neither the replaced writes nor the refused ones left
    // anything beside it.
    EXPECT_EQ(fu.listFiles(data.path()), std::vector<std::string>{target});
}

TEST_F(FileUtilsTest, FoldersAreCreatedListedRenamedAndRemoved) {
    EXPECT_FALSE(fu.createDirectoryLevel("a/b")) << "one level needs its parent";
    EXPECT_TRUE(fu.createDirectoryLevel("a"));
    EXPECT_TRUE(fu.createDirectoryLevel("a/"));  // already there is fine
    EXPECT_TRUE(fu.createDirectoryLevel("a/b"));
    EXPECT_TRUE(fu.createDirectory("x/y/z/"));
    EXPECT_TRUE(fu.isDirectoryExist(data.path() + "x/y/z"));
    EXPECT_FALSE(fu.createDirectory(""));

    ASSERT_TRUE(fu.writeFile("a/f2.txt", "22"));
    ASSERT_TRUE(fu.writeFile("a/f1.txt", "1"));
    // Entries are full paths in name order, not creation order (f2 was written first), and a
    // folder is marked by its closing slash.
    EXPECT_EQ(fu.listFiles(data.path() + "a"),
              (std::vector<std::string>{data.path() + "a/b/", data.path() + "a/f1.txt", data.path() + "a/f2.txt"}));
    EXPECT_TRUE(fu.listFiles(data.path() + "missing").empty());

    EXPECT_TRUE(fu.renameFile("a/f2.txt", "a/b/moved.txt"));
    EXPECT_EQ(testutil::slurp(data.path() + "a/b/moved.txt"), "22");
    EXPECT_FALSE(fu.renameFile("a/f2.txt", "a/again.txt"));

    EXPECT_FALSE(fu.removeFile("a/b")) << "a folder is not removed as a file";
    EXPECT_TRUE(fu.removeFile("a/f1.txt"));
    EXPECT_FALSE(fu.removeFile("a/f1.txt"));
    // The folder still holds b/moved.txt, so removal takes the contents along.
    EXPECT_TRUE(fu.removeDirectory("a"));
    EXPECT_FALSE(fu.isDirectoryExist(data.path() + "a"));
    EXPECT_FALSE(fu.removeDirectory("a"));
}

TEST(FileUtilsInstance, OwnerInstallsTheSharedInstance) {
    // With nothing installed get() throws, while find() returns null for callers that can do
    // without. This holds only if no other code in the test process has an instance installed at
    // this point.
    EXPECT_THROW(FileUtilsGlobal::get(), std::logic_error);
    FileUtils owned;
    {
        // The guard withdraws the instance when the block ends, before owned is destroyed.
        FileUtilsGlobal::Install install(owned);
        EXPECT_EQ(&FileUtilsGlobal::get(), &owned);
        FileUtils separate;  // tests may make their own without touching the shared one
        EXPECT_EQ(FileUtilsGlobal::find(), &owned);
    }
    EXPECT_EQ(FileUtilsGlobal::find(), nullptr);
}
