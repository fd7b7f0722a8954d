#pragma once
// Reading zip archives (minizip). Only reading: nothing here runs or loads what an archive holds.
//
// Entries whose names could point outside a folder they were unpacked to (absolute names,
// drive letters, a ".." piece, back-slashes or NUL bytes) are refused: they are neither listed
// nor readable. Reads check the entry's CRC and refuse entries larger than a limit.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct ZipEntry {
    std::string name;  // with "/" between folders; folders end in "/"
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    bool isDirectory = false;
    bool encrypted = false;  // listed, but not readable
};

class ZipArchive {
public:
    static constexpr uint64_t kDefaultMaxEntrySize = 256ull << 20;

    // Nothing when the file is missing or not a zip archive.
    static std::unique_ptr<ZipArchive> open(const std::string& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The acceptable entries in archive order (a repeated name is listed once, as its first copy).
    const std::vector<ZipEntry>& entries() const { return _entries; }
    size_t refusedCount() const { return _refused; }
    bool contains(std::string_view name) const;
    // The entry's bytes; nothing for a missing, refused, encrypted or damaged entry, a folder,
    // or one larger than `maxSize`.
    std::optional<std::string> read(std::string_view name, uint64_t maxSize = kDefaultMaxEntrySize);

    static bool isSafeEntryName(std::string_view name);

private:
    struct Position {
        uint64_t dirOffset = 0;
        uint64_t fileNumber = 0;
        size_t entry = 0;
    };
    explicit ZipArchive(void* handle) : _handle(handle) {}
    bool index();

    void* _handle = nullptr;  // unzFile
    std::vector<ZipEntry> _entries;
    std::map<std::string, Position, std::less<>> _positions;
    size_t _refused = 0;
};

}  // namespace engine
