#pragma once
// The launcher's file list ("flist"): the application build it belongs to, its version, the
// folders to create and the files with their checksums and sizes, written as JSON:
//
//   {"appVersion": 1, "version": "12",
//    "dirPaths": [{"name": "res"}],
//    "fileInfoList": [{"name": "res/a.png", "code": "<checksum>", "size": 1234}]}
//
// The list is data: it is parsed, never run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct FileInfo {
    std::string name;
    std::optional<std::string> code;  // missing: the entry can pass no check
    int64_t size = 0;
};

struct FileList {
    int64_t appVersion = 0;
    std::string version;  // compared for equality only; a number is kept in its text form
    std::vector<std::string> dirPaths;
    std::vector<FileInfo> fileInfoList;
};

// Nothing when the text is not a file list of this form.
std::optional<FileList> parseFileList(std::string_view text);
std::string fileListText(const FileList& list);

// The launcher's checksum: MD5 of the bytes written as upper-case hexadecimal text.
std::string launcherChecksum(std::string_view bytes);
// Whether `bytes` pass `code`; an entry without a code passes nothing.
bool passesChecksum(std::string_view bytes, const std::optional<std::string>& code);

}  // namespace kv
