/*
 * Walks the archive's directory once on opening, keeping the acceptable entries and the place of
 * each one's directory record; read() then jumps straight to that place and inflates. Names are
 * judged only during this walk, so lookups simply do not find refused ones. Reads share one
 * minizip handle with a single current entry, so two reads on the same archive must not overlap.
 */
#include "engine/platform/ZipArchive.h"

#include <unzip.h>

namespace engine {

std::unique_ptr<ZipArchive> ZipArchive::open(const std::string& path) {
    unzFile h = unzOpen64(path.c_str());
    if (!h) return nullptr;
    // The private constructor rules out make_unique. From here the object owns the handle, so a
    // failed index() closes it too.
    std::unique_ptr<ZipArchive> z(new ZipArchive(h));
    if (!z->index()) return nullptr;
    return z;
}

ZipArchive::~ZipArchive() {
    if (_handle) unzClose(static_cast<unzFile>(_handle));
}

bool ZipArchive::isSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // "C:..."
    // Pieces are compared whole: "a/../b" and "a/.." are refused, "a/..b" passes.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool ZipArchive::index() {
    auto h = static_cast<unzFile>(_handle);
    int rc = unzGoToFirstFile(h);
    while (rc == UNZ_OK) {
        unz_file_info64 info{};
        char nameBuf[4096];
        if (unzGetCurrentFileInfo64(h, &info, nameBuf, sizeof nameBuf, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
        // The name as stored, NUL bytes included, cut to what the buffer held.
        std::string name(nameBuf, std::min<size_t>(info.size_filename, sizeof nameBuf - 1));
        // A name that fills the buffer is refused, since its cut form could match another entry.
        // Empty names are refused here too, which keeps name.back() below valid.
        if (info.size_filename >= sizeof nameBuf || !isSafeEntryName(name)) {
            ++_refused;
        } else if (!_positions.count(name)) {
            unz64_file_pos pos{};
            if (unzGetFilePos64(h, &pos) != UNZ_OK) return false;
            ZipEntry e;
            e.name = name;
            e.size = info.uncompressed_size;
            e.compressedSize = info.compressed_size;
            e.isDirectory = name.back() == '/';
            e.encrypted = (info.flag & 1) != 0;
            // Stores the index the entry is about to get, so this must precede the push_back. An
            // index stays valid when the vector grows.
            _positions.emplace(name, Position{pos.pos_in_zip_directory, pos.num_of_file, _entries.size()});
            _entries.push_back(std::move(e));
        }
        rc = unzGoToNextFile(h);
    }
    // Only reaching the end of the list is success; another code makes open() return nothing.
    return rc == UNZ_END_OF_LIST_OF_FILE;
}

bool ZipArchive::contains(std::string_view name) const { return _positions.find(name) != _positions.end(); }

std::optional<std::string> ZipArchive::read(std::string_view name, uint64_t maxSize) {
    auto it = _positions.find(name);
    if (it == _positions.end()) return std::nullopt;
    const ZipEntry& e = _entries[it->second.entry];
    if (e.isDirectory || e.encrypted || e.size > maxSize) return std::nullopt;

    auto h = static_cast<unzFile>(_handle);
    unz64_file_pos pos{it->second.dirOffset, it->second.fileNumber};
    if (unzGoToFilePos64(h, &pos) != UNZ_OK || unzOpenCurrentFile(h) != UNZ_OK) return std::nullopt;
    std::string out;
    // The size was checked against maxSize above, so the claim cannot reserve more than the caller
    // allows.
    out.reserve(static_cast<size_t>(e.size));
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
        int n = unzReadCurrentFile(h, buf, sizeof buf);
        if (n < 0) {
            // Leaves the loop instead of returning, so the entry is still closed and the handle is
            // ready for the next read.
            ok = false;
            break;
        }
        if (n == 0) break;
        // The header's size is only a claim; never inflate past it.
        if (out.size() + static_cast<size_t>(n) > e.size) {
            ok = false;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    // Closing after the whole entry was read is where a CRC mismatch shows.
    if (unzCloseCurrentFile(h) != UNZ_OK) ok = false;
    // Too little data fails as well: an entry claiming 100 bytes but yielding 80 gives nothing.
    if (!ok || out.size() != e.size) return std::nullopt;
    return out;
}

}  // namespace engine
