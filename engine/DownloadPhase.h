#pragma once
// Request building of the download phase: the addresses of large files and the
// bodies of download.php batches.

#include <cstdint>
#include <string>
#include <string_view>

#include <curl/curl.h>

// A batch is closed as soon as its entries' sizes add up to more than this.
inline constexpr int64_t batchLimit = 18 * 1048576;

// E of a large file's address: the path with "/" between folders, UTF-8,
// percent-encoded except for "/".
std::string encodeFilePath(CURL* handle, std::u16string_view path);

// The value of the batch's "files" field: the bzip2 of the "*"-joined names,
// percent-encoded.
std::string batchFilesValue(CURL* handle, std::string_view names);

// The text of a failed batch's box: the last non-bzip2 reply (for a "Missing"
// reply: the name it carries without ".bz2"), a line break and `hint`.
std::u16string batchFailureMessage(std::u16string_view reply, std::u16string_view hint);
