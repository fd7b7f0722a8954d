/*
 * Reads and writes the launcher's file list as JSON and checks file bytes against a listed
 * checksum. Parsing is all or nothing: a field of the wrong type rejects the whole text, while
 * dirPaths, fileInfoList, code and size may be missing.
 */
#include "launcher/FileList.h"

#include <nlohmann/json.hpp>

#include "engine/platform/Digest.h"
#include "update/Md5List.h"

namespace kv {

std::optional<FileList> parseFileList(std::string_view text) {
    // The false turns exceptions off, so malformed JSON comes back as a discarded value, tested
    // next.
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    FileList list;
    auto app = doc.find("appVersion");
    if (app == doc.end() || !app->is_number_integer()) return std::nullopt;
    list.appVersion = app->get<int64_t>();
    auto version = doc.find("version");
    if (version == doc.end()) return std::nullopt;
    // The string "12" and the number 12 both become the text 12, but the number 12.0 becomes
    // "12.0" and would not compare equal.
    if (version->is_string())
        list.version = version->get<std::string>();
    else if (version->is_number())
        list.version = version->dump();
    else
        return std::nullopt;

    if (auto dirs = doc.find("dirPaths"); dirs != doc.end()) {
        if (!dirs->is_array()) return std::nullopt;
        for (const auto& d : *dirs) {
            if (!d.is_object() || !d.contains("name") || !d["name"].is_string()) return std::nullopt;
            list.dirPaths.push_back(d["name"].get<std::string>());
        }
    }
    if (auto files = doc.find("fileInfoList"); files != doc.end()) {
        if (!files->is_array()) return std::nullopt;
        for (const auto& f : *files) {
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string()) return std::nullopt;
            FileInfo info;
            info.name = f["name"].get<std::string>();
            // A null code counts as missing; passesChecksum refuses such an entry later.
            if (auto c = f.find("code"); c != f.end() && !c->is_null()) {
                if (!c->is_string()) return std::nullopt;
                info.code = c->get<std::string>();
            }
            if (auto s = f.find("size"); s != f.end()) {
                // A size of -1, 1.5 or "10" rejects the list; a missing one stays 0.
                if (!s->is_number_integer() || s->get<int64_t>() < 0) return std::nullopt;
                info.size = s->get<int64_t>();
            }
            list.fileInfoList.push_back(std::move(info));
        }
    }
    return list;
}

std::string fileListText(const FileList& list) {
    nlohmann::json doc;
    doc["appVersion"] = list.appVersion;
    doc["version"] = list.version;
    doc["dirPaths"] = nlohmann::json::array();
    for (const auto& d : list.dirPaths) doc["dirPaths"].push_back({{"name", d}});
    doc["fileInfoList"] = nlohmann::json::array();
    for (const auto& f : list.fileInfoList) {
        nlohmann::json e{{"name", f.name}, {"size", f.size}};
        // An absent code is left out, so parseFileList reads it back as absent.
        if (f.code) e["code"] = *f.code;
        doc["fileInfoList"].push_back(std::move(e));
    }
    // dump throws if a string is not valid UTF-8.
    return doc.dump(1);
}

std::string launcherChecksum(std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    // With a signed char, bytes from 128 up could give a negative index in the shift below.
    for (unsigned char c : bytes) {
        text += hex[c >> 4];
        text += hex[c & 15];
    }
    // The hash covers the hexadecimal text, not the raw bytes: a file of the one byte 0x1F is
    // hashed as the two characters "1F", so a plain MD5 of the file does not match.
    return engine::md5Hex(text);
}

bool passesChecksum(std::string_view bytes, const std::optional<std::string>& code) {
    return code && !code->empty() && sameChecksum(launcherChecksum(bytes), *code);
}

}  // namespace kv
