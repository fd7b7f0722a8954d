/*
 * Writes real archives with minizip into a temporary folder and reads them back through
 * ZipArchive. One test covers listing and reading, one covers entry names that point outside the
 * target folder, and one covers files that are missing, foreign or damaged. Damage is made by
 * changing or cutting the bytes of an archive that was written whole.
 */
#include "engine/platform/ZipArchive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>

#include "engine/platform/TempDir.h"

using engine::ZipArchive;
using testutil::TempDir;

namespace {

// One entry to write. With compress off the bytes go into the archive as they are, which lets a
// test find and change them there.
struct Item {
    std::string name;
    std::string data;
    bool compress = true;
};

// A failed ASSERT leaves only this function, so the calling test records the failure but carries
// on.
void writeZip(const std::string& path, const std::vector<Item>& items) {
    zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    for (const auto& it : items) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(z, it.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        it.compress ? Z_DEFLATED : 0, it.compress ? Z_DEFAULT_COMPRESSION : 0, 0),
                  ZIP_OK);
        // An empty item is opened and closed without a write, which gives an entry of length zero;
        // "res/" is made this way.
        if (!it.data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(z, it.data.data(), static_cast<unsigned>(it.data.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
    }
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    // The low byte repeats every 2048 positions, so the data varies but still deflates to less
    // than its size, as the listing test expects.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919) >> 3);
    return s;
}

}  // namespace

TEST(ZipArchive, ListsAndReadsEntries) {
    TempDir dir;
    const std::string big = pattern(300000);
    writeZip(dir / "game.zip", {{"app/MyApp.json", "{\"a\":1}"},
                                {"res/", ""},
                                {"res/big.bin", big},
                                {"stored.txt", "plain", false},
                                {"empty", ""},
                                {"app/MyApp.json", "second copy"}});
    auto z = ZipArchive::open(dir / "game.zip");
    ASSERT_TRUE(z);
    // Six items were written; the repeated name is listed once and does not count as refused.
    ASSERT_EQ(z->entries().size(), 5u);
    EXPECT_EQ(z->entries()[0].name, "app/MyApp.json");
    EXPECT_TRUE(z->entries()[1].isDirectory);
    EXPECT_EQ(z->entries()[2].size, big.size());
    EXPECT_LT(z->entries()[2].compressedSize, big.size());
    EXPECT_EQ(z->refusedCount(), 0u);

    EXPECT_EQ(z->read("app/MyApp.json").value_or("?"), "{\"a\":1}") << "the first copy of a repeated name";
    EXPECT_EQ(z->read("res/big.bin").value_or("?"), big);
    EXPECT_EQ(z->read("stored.txt").value_or("?"), "plain");
    EXPECT_EQ(z->read("empty").value_or("?"), "");
    EXPECT_FALSE(z->read("res/").has_value()) << "a folder has no bytes";
    EXPECT_FALSE(z->read("missing").has_value());
    EXPECT_FALSE(z->read("res/big.bin", 1000).has_value()) << "over the size limit";
    EXPECT_EQ(z->read("stored.txt").value_or("?"), "plain") << "reads in any order";
}

TEST(ZipArchive, RefusesNamesThatEscapeTheirFolder) {
    const std::pair<const char*, bool> names[] = {
        {"a/b.txt", true},     {"..a/b..", true},     {"a/./b", true},     {"../evil", false},
        {"a/../../evil", false}, {"a/..", false},     {"/etc/passwd", false}, {"a\\..\\evil", false},
        {"C:/evil", false},    {"..", false},         {"", false},
    };
    // Only a whole ".." segment is refused, so "..a/b.." passes. "a/.." fails even though it would
    // end up in the folder itself, and backslashes do not hide a "..".
    for (const auto& [name, safe] : names) EXPECT_EQ(ZipArchive::isSafeEntryName(name), safe) << name;

    TempDir dir;
    writeZip(dir / "bad.zip", {{"ok.txt", "fine"}, {"../evil.txt", "x"}, {"/abs.txt", "y"}, {"sub/../../up", "z"}});
    // Bad names do not make the archive fail to open: three entries are dropped and counted, and
    // "ok.txt" stays readable.
    auto z = ZipArchive::open(dir / "bad.zip");
    ASSERT_TRUE(z);
    ASSERT_EQ(z->entries().size(), 1u);
    EXPECT_EQ(z->refusedCount(), 3u);
    EXPECT_FALSE(z->contains("../evil.txt"));
    EXPECT_FALSE(z->read("../evil.txt").has_value());
    EXPECT_FALSE(z->read("/abs.txt").has_value());
    EXPECT_EQ(z->read("ok.txt").value_or("?"), "fine");
}

TEST(ZipArchive, DamagedOrForeignFilesAreRefused) {
    TempDir dir;
    EXPECT_FALSE(ZipArchive::open(dir / "missing.zip"));
    dir.put("text.zip", "this is not an archive at all, just text of some length........");
    EXPECT_FALSE(ZipArchive::open(dir / "text.zip"));

    // A stored entry with one byte changed fails its CRC check.
    const std::string body(5000, 'A');
    writeZip(dir / "crc.zip", {{"body.txt", body, false}});
    std::string bytes = testutil::slurp(dir / "crc.zip");
    auto at = bytes.find(body);
    ASSERT_NE(at, std::string::npos);
    // The length stays the same and the recorded CRC is untouched, so the archive still opens and
    // the change shows only when the entry is read.
    bytes[at + 2500] = 'B';
    std::ofstream(dir / "crc.zip", std::ios::binary | std::ios::trunc) << bytes;
    auto z = ZipArchive::open(dir / "crc.zip");
    ASSERT_TRUE(z);
    EXPECT_FALSE(z->read("body.txt").has_value());

    // Cut short inside the central directory: not an archive any more.
    dir.put("cut.zip", bytes.substr(0, bytes.size() - 10));
    // A zip without a comment ends in a 22-byte end record, so losing 10 bytes leaves that record
    // incomplete.
    EXPECT_FALSE(ZipArchive::open(dir / "cut.zip"));
}
