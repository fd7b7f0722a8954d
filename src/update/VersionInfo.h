#pragma once
// The version description an update host serves as "/res/version.xml", and the version check.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "update/XmlReader.h"

namespace kv {

// What the update application keeps of one version description.
struct VersionDescription {
    std::shared_ptr<xml::Element> areas;      // AREA_LIST
    std::shared_ptr<xml::Element> resources;  // RESOURCE

    // The attributes of "resources"; nothing when the element or the attribute is missing.
    std::optional<std::string> resversion() const;
    std::optional<std::string> appversion() const;
    // The base address of the resource files: the first child of "resources" when it is text,
    // with surrounding blanks dropped. Nothing when that child is missing or not text.
    std::optional<std::string> baseAddress() const;
};

struct VersionParse {
    VersionDescription description;
    std::string error;  // the reader's error text; empty when the text parsed
    bool ok() const { return error.empty(); }
};

// Reads the top level of the document only; when an element occurs twice the last one counts.
VersionParse readVersionDescription(std::string_view body);

// The step after a version description with a "resources" element.
enum class UpdateStep {
    RunRoot,       // nothing to fetch: start the game
    Update,        // the resource update
    UpdateSecond,  // the second-package update
    StoreAlert,    // another application version: the player must install it
};

// `savedRes` and `savedSecond` are the saved "resversion" and "SecondRes" ("" when never saved).
UpdateStep decideUpdate(const std::optional<std::string>& announcedRes,
                        const std::optional<std::string>& announcedApp, std::string_view appVersion,
                        std::string_view savedRes, std::string_view savedSecond);

// Whether an address may be fetched: "http://" or "https://" followed by a host, with no
// blanks or control bytes. Hosts and base addresses come from settings or from a host.
bool isFetchableAddress(std::string_view address);

}  // namespace kv
