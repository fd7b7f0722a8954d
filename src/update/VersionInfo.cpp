/*
 * Reads a host's version description and decides the next update step from it.
 * readVersionDescription keeps the two top-level elements it knows, the accessors read from
 * "resources", and decideUpdate compares the announced values with the application's version and
 * the saved ones. Missing elements or attributes travel as empty optionals, not as errors.
 */
#include "update/VersionInfo.h"

#include "update/Md5List.h"

namespace kv {

std::optional<std::string> VersionDescription::resversion() const {
    return resources ? resources->attr("resversion") : std::nullopt;
}

std::optional<std::string> VersionDescription::appversion() const {
    return resources ? resources->attr("appversion") : std::nullopt;
}

std::optional<std::string> VersionDescription::baseAddress() const {
    if (!resources) return std::nullopt;
    const std::string* text = resources->firstText();
    if (!text) return std::nullopt;
    return trim(*text);
}

VersionParse readVersionDescription(std::string_view body) {
    VersionParse out;
    xml::ParseResult doc = xml::collect(body);
    if (!doc.ok()) {
        out.error = doc.error;
        return out;
    }
    for (const auto& node : doc.top) {
        const auto* e = std::get_if<std::shared_ptr<xml::Element>>(&node);
        if (!e) continue;
        if ((*e)->label == "areas") out.description.areas = *e;
        else if ((*e)->label == "resources") out.description.resources = *e;
    }
    return out;
}

UpdateStep decideUpdate(const std::optional<std::string>& announcedRes,
                        const std::optional<std::string>& announcedApp, std::string_view appVersion,
                        std::string_view savedRes, std::string_view savedSecond) {
    // Tested first, and for equality rather than order: with "1.2.0" running, an announced "1.1.0"
    // or "1.3.0" gives the store alert, whatever the resource versions say.
    if (!announcedApp || *announcedApp != appVersion) return UpdateStep::StoreAlert;
    // A missing "resversion" never equals a saved text, so it updates at every start.
    if (!announcedRes || *announcedRes != savedRes) return UpdateStep::Update;
    if (savedSecond == "1") return UpdateStep::UpdateSecond;
    return UpdateStep::RunRoot;
}

bool isFetchableAddress(std::string_view address) {
    std::string_view rest;
    if (address.starts_with("http://")) rest = address.substr(7);
    else if (address.starts_with("https://")) rest = address.substr(8);
    else return false;
    if (rest.empty() || rest.front() == '/') return false;
    // Bytes are read as unsigned, so those from 0x80 up are not mistaken for negative values below
    // a blank.
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace kv
