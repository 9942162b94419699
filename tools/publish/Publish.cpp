/*
 * Builds an update folder from a game folder. collect walks the source, refuses names the manifest
 * cannot carry and leaves out player-bundle folders. run then sorts the files, splits off the
 * optional launcher, checks that no two names collide for the client, and hashes and compresses
 * every file on a thread pool. An earlier files.xml in the output decides which entries keep their
 * old stamp and their .bz2, while new or changed entries share one fresh stamp from newStamp.
 * writeManifest replaces files.xml only after every .bz2 is written, and removeStale deletes the
 * .bz2 files no longer named only after that.
 */
#include "Publish.h"

#include "EarlierManifest.h"
#include "LauncherCheck.h"
#include "PlayerBundle.h"
#include "Sign.h"

#include "engine/Collation.h"
#include "platform/Text.h"

#include <bzlib.h>
#include <fnmatch.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace publish {

namespace {

// Read and bzip2 buffer size, 1 MiB; compressFile shrinks its buffers below this for small files.
constexpr size_t kBlock = 1 << 20;

// ------------------------------------------------------------------ names

bool isValidUtf8(std::string_view s)
{
    // Walks one encoded character at a time: the lead byte sets how many continuation bytes follow
    // and seeds the code point. Example: 0xC3 0xA9 gives extra 1 and cp 0x03, then 0x03 << 6 |
    // 0x29 = 0xE9, which is accepted.
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else
            return false;
        // The continuation bytes sit at i+1 to i+extra, so a lead byte whose sequence would run
        // past the end is refused.
        if (i + extra >= s.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // Rejects overlong forms, values beyond U+10FFFF and UTF-16 surrogates. For example, 0xC0
        // 0x80 decodes to 0, below the 0x80 a two-byte form needs.
        static constexpr uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// The manifest joins the batch names with "*", uses "\" between folders, and its
// attribute values lose tabs and line breaks to whitespace conversion: a name with
// any of these would reach the client as another name.
void checkName(const std::string& relative)
{
    // Each refusal throws, so the first failing check is the one reported.
    const auto refuse = [&](const char* why) { throw PublishError("cannot publish \"" + relative + "\": " + why); };
    if (!isValidUtf8(relative))
        refuse("the name is not valid UTF-8");
    if (relative.find('*') != std::string::npos)
        refuse("the name contains \"*\"");
    if (relative.find('\\') != std::string::npos)
        refuse("the name contains \"\\\"");
    if (relative.find(':') != std::string::npos)
        refuse("the name contains \":\"");
    for (char ch : relative)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            refuse("the name contains a control character");
}

// Example: data/a.pak becomes data\a.pak. checkName has already refused backslashes, so
// compressedPath can turn the result back exactly.
std::string manifestPath(std::string relative)
{
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return relative;
}

// fnmatch runs with no flags, so "*" also crosses "/" and a leading dot needs no special match; an
// empty pattern list matches nothing.
bool matchesAny(const std::vector<std::string>& patterns, const std::string& relative)
{
    return std::any_of(patterns.begin(), patterns.end(),
        [&](const std::string& p) { return ::fnmatch(p.c_str(), relative.c_str(), 0) == 0; });
}

// ------------------------------------------------------------------ files

struct Md5
{
    // Owns the OpenSSL digest context; the deleter frees it when the Md5 goes out of scope,
    // including when hashOf throws.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    Md5() { EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr); }
    void update(const void* data, size_t n) { EVP_DigestUpdate(ctx.get(), data, n); }
    // Produces the 16-byte digest; call it once, after the last update.
    std::array<uint8_t, 16> final()
    {
        std::array<uint8_t, 16> md{};
        unsigned len = 0;
        EVP_DigestFinal_ex(ctx.get(), md.data(), &len);
        return md;
    }
};

// Hashes the file in kBlock pieces and counts its bytes into size along the way. The last, partial
// read at end of file still goes into the digest. An empty file yields size 0 and the digest of no
// bytes.
std::array<uint8_t, 16> hashOf(const fs::path& file, int64_t& size)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw PublishError("cannot read " + file.string());
    Md5 md5;
    std::vector<char> block(kBlock);
    size = 0;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto n = in.gcount();
        md5.update(block.data(), static_cast<size_t>(n));
        size += n;
    }
    // End of file also stops the loop, so only bad() tells a real read error apart from it.
    if (in.bad())
        throw PublishError("cannot read " + file.string());
    return md5.final();
}

// Compresses `from` into `to` through a temporary file beside it, so that an
// interrupted publish never leaves a truncated .bz2 under the final name.
void compressFile(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    const fs::path temporary = to.string() + ".part";
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!in || !out)
        throw PublishError("cannot compress " + from.string() + " into " + to.string());
    // A block of 100,000 bytes per step of the level: a small file compresses
    // exactly as well with a small block, without the 8 MB that level 9 sets up.
    const auto size = fs::file_size(from);
    // Examples: 250,000 bytes gives 250000 / 100000 + 1 = 3, an empty file gives 1, and 800,000
    // bytes or more reaches the cap of 9.
    const int blocks = static_cast<int>(std::clamp<uintmax_t>(size / 100'000 + 1, 1, 9));
    bz_stream strm{};
    if (BZ2_bzCompressInit(&strm, blocks, 0, 0) != BZ_OK)
        throw PublishError("bzip2 cannot start");
    // Calls BZ2_bzCompressEnd on every way out of the function, the throws below included.
    std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&strm, &BZ2_bzCompressEnd);
    // Buffers are no larger than the file plus 1 KiB, so a 250,000-byte file uses two buffers of
    // 251,024 bytes instead of two of 1 MiB.
    const size_t buffer = static_cast<size_t>(std::min<uintmax_t>(kBlock, size + 1024));
    std::vector<char> input(buffer), output(buffer);
    bool finishing = false;
    for (;;) {
        // New input is read only once bzip2 has taken all of the last input, and no reads happen
        // after end of file.
        if (!finishing && strm.avail_in == 0) {
            in.read(input.data(), static_cast<std::streamsize>(input.size()));
            strm.next_in = input.data();
            strm.avail_in = static_cast<unsigned>(in.gcount());
            // A short read at end of file leaves the stream false. From then on every call uses
            // BZ_FINISH, repeated until bzip2 has flushed all its output, which can take several
            // rounds when the output buffer fills.
            finishing = !in;
            if (in.bad())
                throw PublishError("cannot read " + from.string());
        }
        strm.next_out = output.data();
        strm.avail_out = static_cast<unsigned>(output.size());
        const int rc = BZ2_bzCompress(&strm, finishing ? BZ_FINISH : BZ_RUN);
        // Negative codes are bzip2 errors; BZ_RUN_OK, BZ_FINISH_OK and BZ_STREAM_END are positive.
        if (rc < 0)
            throw PublishError("bzip2 failed on " + from.string());
        out.write(output.data(), static_cast<std::streamsize>(output.size() - strm.avail_out));
        if (rc == BZ_STREAM_END)
            break;
    }
    // Closing flushes the stream, so a failed write shows up here, before the rename would put the
    // file under its final name.
    out.close();
    if (!out)
        throw PublishError("cannot write " + temporary.string());
    fs::rename(temporary, to);
}

// A stamp newer than every earlier one: the publishing time in seconds since the
// Unix epoch, or just above the newest earlier stamp when the clock is behind it.
double newStamp(double newestEarlier)
{
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // nextafter gives the smallest double above the newest earlier stamp, so new stamps stay
    // strictly greater even when the clock has gone back.
    return std::max(now, std::nextafter(newestEarlier, INFINITY));
}

// ------------------------------------------------------------------ source

struct SourceFile
{
    std::string relative; // "/" between folders
    // The path as the walk met it under the canonical source; it is used for reading and
    // compressing.
    fs::path file;
};

// Lists every regular file under the source with its name relative to it, and stops at the first
// name checkName rejects.
std::vector<SourceFile> collect(const Options& options)
{
    std::error_code ec;
    // Made canonical so the inside test below compares resolved paths; a missing source sets ec.
    const fs::path source = fs::canonical(options.source, ec);
    if (ec || !fs::is_directory(source))
        throw PublishError("not a folder: " + options.source.string());
    // weakly_canonical, because the output folder may not exist yet.
    const fs::path out = fs::weakly_canonical(options.out);
    // Compares whole path components. If every component of the source matches the start of out,
    // out is the source itself or lies inside it, as /g with /g/upd. /g with /games is allowed,
    // since g and games differ.
    const auto [end, _] = std::mismatch(source.begin(), source.end(), out.begin(), out.end());
    if (end == source.end())
        throw PublishError("the update folder must not lie inside the game folder");

    std::vector<SourceFile> files;
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
        if (isPartOfPlayerBundle(it->path())) {
            std::fprintf(stderr, "publish: leaving out %s, a part of the player bundle\n", it->path().c_str());
            // Skips the folder's contents, not just the folder entry itself.
            it.disable_recursion_pending();
            continue;
        }
        // Links to files are published as files; links to folders are not entered,
        // so that a loop cannot make the walk endless.
        if (!it->is_regular_file())
            continue;
        // generic_string gives "/" between folders, the form that patterns and checkName see.
        std::string relative = fs::relative(it->path(), source).generic_string();
        checkName(relative);
        files.push_back({std::move(relative), it->path()});
    }
    return files;
}

// The client keeps one entry of paths that differ only in letter case.
void checkDistinct(std::vector<SourceFile>& files)
{
    // The pointers into files stay valid because the vector is not changed here.
    std::vector<std::pair<std::string, const SourceFile*>> keys;
    for (const SourceFile& f : files)
        keys.emplace_back(pathSortKey(platform::utf8ToUtf16(manifestPath(f.relative))), &f);
    // Sorting puts equal keys next to each other, so comparing neighbours finds every collision in
    // one pass; the pair reported is the first in key order.
    std::sort(keys.begin(), keys.end());
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i].first == keys[i - 1].first)
            throw PublishError("cannot publish both \"" + keys[i - 1].second->relative + "\" and \""
                + keys[i].second->relative + "\": the client does not tell their names apart");
}

// Runs `work(i)` for i in [0, count) on `threads` threads; the first error wins.
template<typename Work>
void parallelFor(size_t count, unsigned threads, Work work)
{
    // Each worker claims the next unclaimed index, so every index runs once however the threads
    // interleave.
    std::atomic<size_t> next{0};
    std::mutex errorMutex;
    std::exception_ptr error;
    auto worker = [&] {
        for (size_t i; (i = next++) < count;) {
            try {
                work(i);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error)
                    error = std::current_exception();
                // Makes every worker stop after its current item. Items already running still
                // finish, and later errors are dropped.
                next = count;
            }
        }
    };
    std::vector<std::thread> pool;
    // Starts threads - 1 helpers because the calling thread works too; with 0 or 1, no thread is
    // started.
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (auto& t : pool)
        t.join();
    // The error is rethrown only after every thread has joined, so no worker still touches the
    // captured state.
    if (error)
        std::rethrow_exception(error);
}

std::string hex(const std::array<uint8_t, 16>& md)
{
    // Writes two lower-case digits per byte, high nibble first: 0xAB becomes ab, so 16 bytes make
    // 32 characters.
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : md) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string escapeAttribute(std::string_view text)
{
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
    return out;
}

// Reverses manifestPath and appends .bz2, so data\a.pak under out becomes out/data/a.pak.bz2.
fs::path compressedPath(const fs::path& out, const std::string& manifestName)
{
    std::string relative = manifestName;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return out / (relative + ".bz2");
}

// Removes the .bz2 of entries that left the manifest.
void removeStale(const Options& options, const Earlier& earlier, const Result& result)
{
    // Holds the paths named by the new manifest, launcher included; only the keys matter.
    std::map<std::string, bool> kept;
    for (const Entry& e : result.entries)
        kept[e.path] = true;
    if (result.hasSelf)
        kept[result.self.path] = true;
    auto names = std::vector<std::string>{};
    for (const auto& [path, _] : earlier.entries)
        names.push_back(path);
    if (earlier.hasSelf)
        names.push_back(earlier.self.path);
    // Removes only paths that isInsidePath accepts, and ignores a failed removal through ec.
    for (const std::string& path : names) {
        if (isInsidePath(path) && !kept.count(path)) {
            std::error_code ec;
            fs::remove(compressedPath(options.out, path), ec);
        }
    }
}

// An entry with an earlier stamp, digest and size equal: its .bz2 stands.
bool sameEntry(const Earlier& earlier, const Entry& e)
{
    const auto before = earlier.entries.find(e.path);
    // An earlier entry without a stamp counts as changed and receives the new stamp.
    return before != earlier.entries.end() && before->second.md5 == e.md5 && before->second.size == e.size
        && before->second.timestamp != 0.0;
}

// The launcher has no stamp: its path, digest and size decide.
bool sameLauncher(const Earlier& earlier, const Entry& e)
{
    return earlier.hasSelf && earlier.self.path == e.path && earlier.self.md5 == e.md5 && earlier.self.size == e.size;
}

} // namespace

// Copies the double's bytes into an integer to print its exact bit pattern without leading zeros,
// so 1.0 becomes 3ff0000000000000. The 17 bytes hold 16 digits and the terminator.
std::string timestampText(double timestamp)
{
    uint64_t bits;
    std::memcpy(&bits, &timestamp, sizeof bits);
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(bits));
    return text;
}

std::string entryLine(const Entry& e)
{
    // Attributes come in a fixed order: path, size and hash, then timestamp when non-zero and once
    // when set.
    std::string line = std::string("<") + (e.critical ? "critical" : "normal") + " path=\"" + escapeAttribute(e.path)
        + "\" size=\"" + std::to_string(e.size) + "\" hash=\"" + hex(e.md5) + "\"";
    if (e.timestamp != 0.0)
        line += " timestamp=\"" + timestampText(e.timestamp) + "\"";
    line += e.once ? " once=\"once\" />" : " />";
    return line;
}

std::string manifestText(const Result& result)
{
    // The signing time goes on the root element only when run signed. The self line comes before
    // the entries and carries no stamp.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files";
    if (result.signedAt != 0)
        text += std::string(" ") + kSignedAttribute + "=\"" + std::to_string(result.signedAt) + "\"";
    text += ">\n";
    if (result.hasSelf)
        text += "<self path=\"" + escapeAttribute(result.self.path) + "\" size=\"" + std::to_string(result.self.size)
            + "\" hash=\"" + hex(result.self.md5) + "\" />\n";
    for (const Entry& e : result.entries)
        text += entryLine(e) + "\n";
    text += "</files>\n";
    return text;
}

Result run(const Options& options)
{
    // Keys load first, so a bad key file stops the publish before any file is read or written.
    std::vector<SigningKey> keys;
    for (const fs::path& keyFile : options.signingKeys)
        keys.push_back(loadSigningKey(keyFile));
    std::vector<SourceFile> files = collect(options);
    // Byte order of the "/" names fixes the manifest order, whatever order the walk produced.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.relative < b.relative; });

    Result result;
    std::vector<SourceFile> selfFile;
    if (!options.selfPath.empty()) {
        checkName(options.selfPath);
        const auto it = std::find_if(
            files.begin(), files.end(), [&](const SourceFile& f) { return f.relative == options.selfPath; });
        if (it == files.end())
            throw PublishError("the launcher file " + options.selfPath + " is not in " + options.source.string());
        if (!options.allowUnconfigured)
            checkLauncherSettings(it->file, options.selfPath);
        checkLauncherAgainstBundle(it->file);
        selfFile.push_back(*it);
        // Taking the launcher out of the ordinary list keeps it out of the entries and out of the
        // case check below.
        files.erase(it);
        result.hasSelf = true;
    }
    checkDistinct(files);

    const Earlier earlier = readEarlier(options.out / "files.xml");
    // One stamp serves the whole run: every new or changed entry gets the same value.
    const double stamp = newStamp(earlier.newest);

    // Sized before the threads start, so each index writes only its own slot and the vector never
    // reallocates under them.
    result.entries.resize(files.size());
    std::vector<SourceFile> all = files;
    // The launcher, if any, goes last, so an index at or past files.size() means the launcher.
    all.insert(all.end(), selfFile.begin(), selfFile.end());
    std::atomic<size_t> compressed{0}, changed{0};
    // hardware_concurrency may report 0, hence the floor of 1.
    const unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    parallelFor(all.size(), threads, [&](size_t i) {
        const SourceFile& f = all[i];
        Entry& e = i < files.size() ? result.entries[i] : result.self;
        e.path = manifestPath(f.relative);
        e.md5 = hashOf(f.file, e.size);
        e.critical = matchesAny(options.criticalPatterns, f.relative);
        e.once = matchesAny(options.oncePatterns, f.relative);
        const bool isSelf = i >= files.size();
        const bool same = isSelf ? sameLauncher(earlier, e) : sameEntry(earlier, e);
        if (!isSelf) {
            // Unchanged entries keep their earlier stamp, which sameEntry has already found
            // present and non-zero.
            e.timestamp = same ? earlier.entries.at(e.path).timestamp : stamp;
            changed += same ? 0 : 1;
        }
        const fs::path target = compressedPath(options.out, e.path);
        // A missing .bz2 is written again even for an unchanged entry, so a deleted archive comes
        // back on the next publish.
        if (!same || !fs::exists(target)) {
            compressFile(f.file, target);
            ++compressed;
        }
    });
    if (result.hasSelf)
        result.self.timestamp = 0.0;
    result.compressed = compressed;
    result.changed = changed;

    for (const Entry& e : result.entries)
        if (e.size == 0)
            std::fprintf(stderr, "publish: %s is empty; clients never fetch an entry of size 0\n", e.path.c_str());

    fs::create_directories(options.out);
    const fs::path manifest = options.out / "files.xml";
    if (!keys.empty())
        result.signedAt = nextSignedTime(earlierSignedTime(manifest));
    writeManifest(options.out, manifestText(result), keys, &result.removedSignature);
    // Runs only after the new manifest is in place, so the manifest never names a .bz2 that has
    // been deleted.
    removeStale(options, earlier, result);
    return result;
}

} // namespace publish
