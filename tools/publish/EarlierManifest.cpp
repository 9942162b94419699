/*
 * Loads the update folder's previous manifest into a map of entries keyed by UTF-8 path, keeping
 * the launcher's own entry apart and recording the newest finite time stamp. readEarlier reads the
 * file and parses it through parse, which turns any thrown exception into a report and a false
 * result. It then converts each parsed File with entryOf.
 */
#include "EarlierManifest.h"

#include "engine/Manifest.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace publish {

namespace {

Entry entryOf(const File& file)
{
    Entry e;
    e.path = platform::utf16ToUtf8(file.path);
    e.size = file.size;
    e.md5 = file.hash;
    e.timestamp = file.timestamp;
    e.critical = file.critical;
    e.once = file.once;
    return e;
}

bool parse(const std::string& text, FileSet& set, File& self)
{
    try {
        return parseManifest(text, set, self);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "publish: %s\n", e.what());
        return false;
    }
}

} // namespace

Earlier readEarlier(const fs::path& manifest)
{
    Earlier earlier;
    const auto read = platform::readFile(manifest);
    // A file that cannot be read gives an empty result: hasSelf is false and newest is 0.
    if (!read)
        return earlier;
    const std::string& text = *read;
    FileSet set = makeFileSet();
    File self;
    if (!parse(text, set, self)) {
        std::fprintf(
            stderr, "publish: ignoring the unreadable %s; every entry gets a new time stamp\n", manifest.c_str());
        return earlier;
    }
    for (const File& file : set) {
        Entry e = entryOf(file);
        // newest starts at 0.0, so it stays 0 when no stamp is finite, and negative stamps never
        // lower it.
        if (std::isfinite(e.timestamp))
            earlier.newest = std::max(earlier.newest, e.timestamp);
        // emplace keeps the first entry for a path that occurs twice.
        earlier.entries.emplace(e.path, std::move(e));
    }
    earlier.hasSelf = !self.path.empty();
    if (earlier.hasSelf)
        earlier.self = entryOf(self);
    return earlier;
}

bool isInsidePath(const std::string& manifestPath)
{
    return isSafeRelativePath(platform::utf8ToUtf16(manifestPath));
}

} // namespace publish
