// The version-description reader on arbitrary bytes: never a crash, and what it returns keeps
// the reader's own rules (names of letters, digits and ":"; no white-space-only text).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/VersionInfo.h"
#include "update/XmlReader.h"

namespace {

bool nameOk(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':')) return false;
    return true;
}

void check(const std::vector<kv::xml::Node>& nodes) {
    for (const auto& n : nodes) {
        if (auto* t = std::get_if<std::string>(&n)) {
            if (t->find_first_not_of(" \t\n\v\f\r") == std::string::npos) std::abort();
        } else {
            const auto& e = *std::get<std::shared_ptr<kv::xml::Element>>(n);
            if (!nameOk(e.label)) std::abort();
            if (e.empty && !e.children.empty()) std::abort();
            check(e.children);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = kv::xml::collect(text);
    if (doc.ok()) check(doc.top);
    else if (!doc.top.empty()) std::abort();
    auto v = kv::readVersionDescription(text);
    if (v.ok() != doc.ok()) std::abort();
    (void)v.description.resversion();
    (void)v.description.appversion();
    (void)v.description.baseAddress();
    return 0;
}
