#pragma once
// Turns a game folder into an update folder: files.xml and one .bz2 per file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace publish {

struct Options
{
    std::filesystem::path source;
    std::filesystem::path out;
    std::vector<std::string> criticalPatterns; // matched against the path with "/"
    std::vector<std::string> oncePatterns;
    std::string selfPath;           // a launcher file inside source, relative, "/" between folders
    bool allowUnconfigured = false; // publish a launcher that carries no settings
    unsigned threads = 0;           // 0: one per logical processor
    // Private key files: files.xml.sig gets one signature of files.xml per key, and
    // the manifest its signing time. Empty: the manifest is not signed.
    std::vector<std::filesystem::path> signingKeys;
};

// One published entry; `path` uses backslashes, as in the manifest.
struct Entry
{
    std::string path;
    int64_t size = 0;
    std::array<uint8_t, 16> md5{};
    double timestamp = 0.0;
    bool critical = false;
    bool once = false;
};

struct Result
{
    std::vector<Entry> entries; // in manifest order
    bool hasSelf = false;
    Entry self;
    size_t compressed = 0;         // .bz2 files written anew
    size_t changed = 0;            // entries new or changed since the earlier manifest
    int64_t signedAt = 0;          // the signing time, seconds since 1970 (0: not signed)
    bool removedSignature = false; // an unsigned publish removed an earlier files.xml.sig
};

// A problem with the input that stops publishing before anything is written.
class PublishError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Publishes `options.source` into `options.out`. An earlier files.xml there gives
// unchanged entries their old time stamps; new and changed entries get one newer
// than every earlier stamp. files.xml is replaced last, so a client never sees a
// manifest naming a .bz2 that is not there yet.
Result run(const Options& options);

// The entry line of files.xml in its canonical layout.
std::string entryLine(const Entry& entry);
// The text of files.xml.
std::string manifestText(const Result& result);
// The timestamp attribute: the double's bit pattern in lower-case hexadecimal.
std::string timestampText(double timestamp);

} // namespace publish
