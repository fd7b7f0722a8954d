/*
 * Reads and writes atlas descriptions as JSON and keeps the frames made from them by name. Loading
 * goes from a name to a path through Media, then through parseAtlas(), which accepts or rejects a
 * description as a whole, then to a texture, and last to the frames. The cache has two maps:
 * frames by name, and the names listed by each loaded file. A later file may take over a name, so
 * a frame's source path decides whether it still belongs to the file in question.
 */
#include "engine/sprites/SpriteFrame.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/sprites/Media.h"

namespace engine {

using nlohmann::json;

// An original size that is not positive in both dimensions means an untrimmed picture, and the
// rectangle's size stands in for it.
SpriteFrame::SpriteFrame(RefPtr<Texture2D> texture, const Rect& rect, bool rotated, Vec2 offset, Size originalSize)
    : _texture(std::move(texture)), _rect(rect), _rotated(rotated), _offset(offset),
      _originalSize(originalSize.width > 0 && originalSize.height > 0 ? originalSize : rect.size) {}

RefPtr<SpriteFrame> SpriteFrame::createWithTexture(RefPtr<Texture2D> texture) {
    if (!texture) return nullptr;
    Rect r{0, 0, float(texture->getPixelsWide()), float(texture->getPixelsHigh())};
    auto f = create(texture, r);
    f->setName(texture->getKey());
    return f;
}

// ---------------------------------------------------------------- description format

namespace {
constexpr const char* kFormat = "atlas";
constexpr const char* kOlderFormat = "kavoria-atlas";  // files written before the tag was the engine's
constexpr float kMaxSide = 16384;  // larger than any texture a renderer takes

// Accepts an array of exactly n finite numbers within the limit in either direction; callers check
// signs themselves. After a failure `out` may be partly written and must not be used.
bool numbers(const json& j, size_t n, float* out) {
    if (!j.is_array() || j.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!j[i].is_number()) return false;
        double v = j[i].get<double>();
        if (!std::isfinite(v) || std::fabs(v) > kMaxSide) return false;
        out[i] = static_cast<float>(v);
    }
    return true;
}

// Lets a check in parseAtlas record its reason and return in one statement; callers not interested
// in the reason may pass a null `error`.
std::optional<AtlasDescription> fail(std::string* error, std::string what) {
    if (error) *error = std::move(what);
    return std::nullopt;
}
}  // namespace

std::optional<AtlasDescription> parseAtlas(const std::string& text, std::string* error) {
    // The last argument turns exceptions off, so malformed text comes back as a discarded value,
    // tested next.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return fail(error, "not a JSON object");
    const auto format = doc.find("format");
    if (format == doc.end() || !format->is_string() ||
        (format->get<std::string>() != kFormat && format->get<std::string>() != kOlderFormat))
        return fail(error, "format is not \"atlas\"");
    if (!doc.contains("version") || !doc["version"].is_number_integer() || doc["version"].get<int>() != 1)
        return fail(error, "unsupported version");
    AtlasDescription desc;
    if (!doc.contains("texture") || !doc["texture"].is_string() || doc["texture"].get<std::string>().empty())
        return fail(error, "texture missing");
    desc.texture = doc["texture"].get<std::string>();
    // Loading appends this name to the atlas's folder, so a name that could lead out of that
    // folder is refused.
    if (!isPlainRelativeName(desc.texture)) return fail(error, "texture must be a relative name inside the atlas folder");
    if (doc.contains("size")) {
        float s[2];
        if (!numbers(doc["size"], 2, s) || s[0] <= 0 || s[1] <= 0) return fail(error, "bad size");
        desc.textureSize = {s[0], s[1]};
    }
    if (!doc.contains("frames") || !doc["frames"].is_array()) return fail(error, "frames missing");
    std::set<std::string> names;
    for (const json& f : doc["frames"]) {
        if (!f.is_object()) return fail(error, "frame is not an object");
        AtlasFrameSpec fr;
        // Each key is tested with contains() first, because [] on a const JSON object must not be
        // used with an absent key.
        if (!f.contains("name") || !f["name"].is_string() || f["name"].get<std::string>().empty())
            return fail(error, "frame without a name");
        fr.name = f["name"].get<std::string>();
        // The cache finds frames by name alone, so two entries with one name could not both be
        // reached.
        if (!names.insert(fr.name).second) return fail(error, "duplicate frame " + fr.name);
        float r[4];
        if (!f.contains("rect") || !numbers(f["rect"], 4, r) || r[0] < 0 || r[1] < 0 || r[2] <= 0 || r[3] <= 0)
            return fail(error, "bad rect of " + fr.name);
        fr.rect = {r[0], r[1], r[2], r[3]};
        if (f.contains("rotated")) {
            if (!f["rotated"].is_boolean()) return fail(error, "bad rotated flag of " + fr.name);
            fr.rotated = f["rotated"].get<bool>();
        }
        if (f.contains("offset")) {
            float o[2];
            if (!numbers(f["offset"], 2, o)) return fail(error, "bad offset of " + fr.name);
            fr.offset = {o[0], o[1]};
        }
        fr.sourceSize = fr.rect.size;
        if (f.contains("sourceSize")) {
            float s[2];
            // Trimming only takes margins away, so the untrimmed size cannot be smaller than the
            // rectangle.
            if (!numbers(f["sourceSize"], 2, s) || s[0] < r[2] || s[1] < r[3])
                return fail(error, "bad sourceSize of " + fr.name);
            fr.sourceSize = {s[0], s[1]};
        }
        // Bounds are checked only when the description states the texture's size. A turned
        // rectangle of 30 x 50 at (10, 10) occupies 50 x 30 and ends at (60, 40), which fits a 64
        // x 48 texture; unturned it would end at (10 + 30, 10 + 50) and be refused.
        if (desc.textureSize.width > 0) {
            // A turned frame occupies height x width texels.
            float w = fr.rotated ? r[3] : r[2], h = fr.rotated ? r[2] : r[3];
            if (r[0] + w > desc.textureSize.width || r[1] + h > desc.textureSize.height)
                return fail(error, "frame " + fr.name + " lies outside the texture");
        }
        desc.frames.push_back(std::move(fr));
    }
    return desc;
}

bool isPlainRelativeName(const std::string& name) {
    // A NUL is refused because C file functions such as fopen would end the name there.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    // Running while start equals the length gives a name ending in a slash one last empty part:
    // "dir/" is refused, while "dir/a.png" passes.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string_view part(name.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string writeAtlas(const AtlasDescription& desc) {
    json doc;
    doc["format"] = kFormat;
    doc["version"] = 1;
    doc["texture"] = desc.texture;
    // Optional fields are left out when they hold what parseAtlas assumes in their absence:
    // unturned, no offset, and a source size equal to the rectangle's.
    if (desc.textureSize.width > 0) doc["size"] = {desc.textureSize.width, desc.textureSize.height};
    json frames = json::array();
    for (const auto& f : desc.frames) {
        json j;
        j["name"] = f.name;
        j["rect"] = {f.rect.origin.x, f.rect.origin.y, f.rect.size.width, f.rect.size.height};
        if (f.rotated) j["rotated"] = true;
        if (f.offset.x != 0 || f.offset.y != 0) j["offset"] = {f.offset.x, f.offset.y};
        if (f.sourceSize != f.rect.size && f.sourceSize.width > 0) j["sourceSize"] = {f.sourceSize.width, f.sourceSize.height};
        frames.push_back(std::move(j));
    }
    doc["frames"] = std::move(frames);
    // One frame per line keeps the files readable and their diffs small.
    std::string out = "{\n";
    // The outer layout is put together by hand, but values go through dump(), which quotes and
    // escapes strings.
    out += "  \"format\": " + doc["format"].dump() + ",\n";
    out += "  \"version\": 1,\n";
    out += "  \"texture\": " + doc["texture"].dump() + ",\n";
    if (doc.contains("size")) out += "  \"size\": " + doc["size"].dump() + ",\n";
    out += "  \"frames\": [";
    for (size_t i = 0; i < doc["frames"].size(); ++i) out += (i ? ",\n    " : "\n    ") + doc["frames"][i].dump();
    out += doc["frames"].empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// ---------------------------------------------------------------- cache

SpriteFrameCache& SpriteFrameCache::getInstance() { return Media::getInstance().frames(); }

// Files are recorded under their located path, so different spellings of a name reach the same
// entry. When the file cannot be located, the name itself serves as the key, so an entry can still
// be reached by its recorded path.
std::string SpriteFrameCache::keyFor(const std::string& plist) const {
    std::string path = _media.locate(plist);
    return path.empty() ? plist : path;
}

namespace {
std::string folderOf(const std::string& path) {
    // The slash is kept, so the result can be put straight before a file name: "ui/a.json" gives
    // "ui/", and a bare name gives an empty string.
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::optional<std::string> readAll(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.append(buf, n);
        if (data.size() > (64u << 20)) break;  // no atlas description is this large
    }
    std::fclose(f);
    return data;
}
}  // namespace

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFile) {
    std::string path = _media.locate(plist);
    if (path.empty()) {
        _media.warnOnce("atlas:" + plist, "atlas not found: " + plist);
        return false;
    }
    if (auto it = _byFile.find(path); it != _byFile.end()) {
        // Loaded, unless a purge took some of its frames (those still shown stayed): then the
        // missing ones are read again.
        const bool whole = std::all_of(it->second.begin(), it->second.end(), [&](const std::string& n) {
            // Finding the name is not enough, as another file may have replaced the frame; the
            // atlas then does not count as whole, and loading it again takes the name back.
            auto f = _frames.find(n);
            return f != _frames.end() && f->second->getSource() == path;
        });
        if (whole) return true;
    }
    auto text = readAll(path);
    // This reason stands when the file cannot be opened; parseAtlas overwrites it when it rejects
    // the text.
    std::string error = "unreadable";
    auto desc = text ? parseAtlas(*text, &error) : std::nullopt;
    if (!desc) {
        _media.warnOnce("atlas:" + plist, "atlas " + plist + " not loaded: " + error);
        return false;
    }
    RefPtr<Texture2D> texture;
    TextureCache& textures = _media.textures();
    // The caller's texture is preferred if it can be located and loaded; otherwise the one named
    // in the description is taken from the atlas's own folder.
    if (!textureFile.empty() && !_media.locate(textureFile).empty()) texture = textures.addImage(textureFile);
    if (!texture) {
        std::string own = folderOf(path) + desc->texture;
        if (!_media.locate(own).empty() || textureFile.empty()) texture = textures.addImage(own);
        else texture = textures.addImage(textureFile);  // warns under the name the caller gave
    }
    // The texture may still be null here. The frames are made all the same, so a sprite given one
    // draws a placeholder of the frame's original size.
    std::vector<std::string>& names = _byFile[path];
    names.clear();
    for (const auto& f : desc->frames) {
        names.push_back(f.name);
        // Frames of this file that are still cached stay the same objects, so nodes holding them
        // and later lookups share one frame; only missing or replaced ones are made.
        if (auto kept = _frames.find(f.name); kept != _frames.end() && kept->second->getSource() == path) continue;
        auto frame = SpriteFrame::create(texture, f.rect, f.rotated, f.offset, f.sourceSize);
        frame->setName(f.name);
        frame->setSource(path);
        _frames[f.name] = frame;
    }
    return true;
}

// True from a successful load until the entry is dropped; single frames may have been removed or
// replaced meanwhile.
bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const {
    return _byFile.count(keyFor(plist)) > 0;
}

void SpriteFrameCache::addSpriteFrame(RefPtr<SpriteFrame> frame, const std::string& name) {
    if (!frame || name.empty()) return;
    // Only an unnamed frame takes the key as its name, so a frame can be cached under a name other
    // than its own. An entry already under that key is replaced.
    if (frame->getName().empty()) frame->setName(name);
    _frames[name] = std::move(frame);
}

// The returned pointer is borrowed: a caller that needs the frame after it may have left the cache
// must hold a reference of its own.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
    auto it = _frames.find(name);
    return it == _frames.end() ? nullptr : it->second.get();
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
    auto it = _byFile.find(keyFor(plist));
    if (it == _byFile.end()) return;
    for (const auto& name : it->second) {
        auto f = _frames.find(name);
        // A frame that another file has since put under this name stays. The file's entry is
        // erased after the loop, which still reads its names and path.
        if (f != _frames.end() && f->second->getSource() == it->first) _frames.erase(f);
    }
    _byFile.erase(it);
}

// The file's name list is left alone, so the next addSpriteFramesWithFile() finds the atlas
// incomplete and reads it again.
void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) { _frames.erase(name); }

void SpriteFrameCache::removeUnusedSpriteFrames() {
    // A count of one is the cache's own reference, which means that nothing else holds the frame.
    std::erase_if(_frames, [](const auto& kv) { return kv.second->getReferenceCount() == 1; });
    // A description whose frames are all gone may be loaded again.
    std::erase_if(_byFile, [this](const auto& kv) {
        for (const auto& n : kv.second) {
            auto f = _frames.find(n);
            if (f != _frames.end() && f->second->getSource() == kv.first) return false;
        }
        return true;
    });
}

void SpriteFrameCache::removeSpriteFrames() {
    _frames.clear();
    _byFile.clear();
}

std::vector<std::string> SpriteFrameCache::framesOfFile(const std::string& plist) const {
    std::vector<std::string> out;
    auto it = _byFile.find(keyFor(plist));
    if (it == _byFile.end()) return out;
    // Names come out in the description's order, without those removed or taken over by another
    // file since loading.
    for (const auto& n : it->second) {
        auto f = _frames.find(n);
        if (f != _frames.end() && f->second->getSource() == it->first) out.push_back(n);
    }
    return out;
}

}  // namespace engine
