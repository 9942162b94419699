/*
 * Keeps the journal's records in `records_`, keyed by entry path. `load` reads them from the file
 * and `vouchesFor` and `markInstalled` consult them. `add` encodes new records into `pending_` and
 * `commit` moves a full group into the single slot `handed_`. A lazily started writer thread takes
 * the group from there, syncs the game folder's file system and then appends the group. `flush`,
 * `commit` and the destructor all wait on `changed_` until that slot is empty. `clear` drops
 * everything and removes the file.
 */
#include "engine/ResumeJournal.h"

#include "engine/TransferFile.h"
#include "platform/Files.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

namespace {

// Written first: a file without it is not a journal and vouches for nothing.
constexpr std::string_view kMagic = "LRJ1";
// The checksum is the first 8 bytes of the payload's MD5 digest.
constexpr size_t kChecksumBytes = 8;
// Records are small; anything longer is damage, not a record.
constexpr uint32_t kMaxPayload = 1 << 20;

// Values are stored as raw bytes, in the machine's own byte order and size.
template<typename T>
void put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template<typename T>
bool take(std::string_view bytes, size_t& at, T& value)
{
    // The caller keeps `at` no greater than `bytes.size()`, so the subtraction cannot wrap and `at
    // + sizeof value` is never formed.
    if (bytes.size() - at < sizeof value)
        return false;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

std::string checksumOf(std::string_view payload)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(payload.data(), payload.size(), md, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(md), kChecksumBytes);
}

// A record is the u32 payload length, the payload and 8 checksum bytes. The payload holds the u32
// path length in units, the UTF-16 path, the digest and six 8-byte values. For a 3-unit path the
// reader expects a 4 + 6 + 16 + 48 = 74-byte payload, which makes an 86-byte record.
std::string encodeRecord(const File& entry, const FileIdentity& id)
{
    std::string payload;
    put(payload, static_cast<uint32_t>(entry.path.size()));
    payload.append(reinterpret_cast<const char*>(entry.path.data()), entry.path.size() * sizeof(char16_t));
    payload.append(reinterpret_cast<const char*>(entry.hash.data()), entry.hash.size());
    put(payload, entry.size);
    put(payload, entry.timestamp);
    put(payload, id.device);
    put(payload, id.inode);
    put(payload, id.modifiedNs);
    put(payload, id.changedNs);
    std::string record;
    put(record, static_cast<uint32_t>(payload.size()));
    return record + payload + checksumOf(payload);
}

} // namespace

std::filesystem::path ResumeJournal::pathBeside(const std::filesystem::path& dataDat)
{
    return dataDat.parent_path() / "resume.dat";
}

ResumeJournal::ResumeJournal(std::filesystem::path file, std::filesystem::path gameFolder)
    : file_(std::move(file)), gameFolder_(std::move(gameFolder))
{
    load();
}

void ResumeJournal::load()
{
    // A missing or unreadable file reads as empty, fails the magic test and leaves no records.
    const std::string bytes = platform::readFile(file_).value_or("");
    if (!bytes.starts_with(kMagic))
        return; // intactLength_ 0: the file is replaced by the first group
    size_t at = kMagic.size();
    // `intactLength_` moves only past a record whose checksum and fields all checked out; the
    // first bad record ends the scan.
    while (readRecord(bytes, at))
        intactLength_ = at;
    // A file with the magic but no good record keeps its 4 magic bytes, so `writeGroup` truncates
    // to them and does not write the magic again.
    intactLength_ = std::max<uint64_t>(intactLength_, kMagic.size());
}

bool ResumeJournal::readRecord(std::string_view bytes, size_t& at)
{
    size_t cursor = at;
    uint32_t length = 0;
    // `length` is at most 1 MiB here, so `length + kChecksumBytes` cannot overflow.
    if (!take(bytes, cursor, length) || length > kMaxPayload || bytes.size() - cursor < length + kChecksumBytes)
        return false;
    const std::string_view payload = bytes.substr(cursor, length);
    if (checksumOf(payload) != bytes.substr(cursor + length, kChecksumBytes))
        return false;

    size_t p = 0;
    uint32_t units = 0;
    // Dividing, rather than multiplying `units`, keeps a huge damaged count from overflowing.
    if (!take(payload, p, units) || (payload.size() - p) / sizeof(char16_t) < units)
        return false;
    std::u16string path(units, u'\0');
    std::memcpy(path.data(), payload.data() + p, units * sizeof(char16_t));
    p += units * sizeof(char16_t);
    Record r;
    if (payload.size() - p < r.hash.size())
        return false;
    std::memcpy(r.hash.data(), payload.data() + p, r.hash.size());
    p += r.hash.size();
    if (!take(payload, p, r.size) || !take(payload, p, r.timestamp) || !take(payload, p, r.identity.device)
        || !take(payload, p, r.identity.inode) || !take(payload, p, r.identity.modifiedNs)
        || !take(payload, p, r.identity.changedNs))
        return false;
    // The size is stored only once; `add` accepted the record only when the written size equalled
    // the entry's size.
    r.identity.size = r.size;
    // A later record for the same path replaces an earlier one.
    records_[path] = r;
    // `at` moves only on success, so a failed record leaves it at that record's start.
    at = cursor + length + kChecksumBytes;
    return true;
}

bool ResumeJournal::vouchesFor(const File& entry) const
{
    const auto it = records_.find(entry.path);
    if (it == records_.end())
        return false;
    const Record& r = it->second;
    if (r.hash != entry.hash || r.size != entry.size || r.timestamp != entry.timestamp)
        return false;
    // Any write, rename or permission change after the record was made changes the change time,
    // and the comparison fails.
    const auto now = identifyFile((gameFolder_ / localPath(entry.path)).string());
    return now && *now == r.identity;
}

double ResumeJournal::markInstalled(std::vector<File>& list) const
{
    double newest = 0.0;
    if (records_.empty())
        return newest;
    for (File& f : list)
        if (f.size != 0 && !f.critical && !f.once && vouchesFor(f)) {
            f.size = 0;
            newest = std::max(newest, f.timestamp);
        }
    return newest;
}

void ResumeJournal::add(const File& entry, const FileIdentity& written)
{
    // A file whose size is not its entry's is not the entry's file.
    if (written.size != entry.size)
        return;
    pending_ += encodeRecord(entry, written);
    ++pendingFiles_;
    pendingBytes_ += entry.size;
    // For example, 64 small files or a single 4 MiB file each start a commit.
    if (pendingFiles_ >= groupFiles || pendingBytes_ >= groupBytes)
        commit();
}

ResumeJournal::~ResumeJournal()
{
    if (!writer_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void ResumeJournal::commit()
{
    if (pendingFiles_ == 0)
        return;
    // A moved-from string has an unspecified value, hence the `clear` that follows.
    std::string bytes = std::move(pending_);
    pending_.clear();
    pendingFiles_ = 0;
    pendingBytes_ = 0;
    {
        std::unique_lock lock(mutex_);
        // There is only one slot, so a second group waits until the writer has finished the
        // previous one.
        changed_.wait(lock, [this] { return !handed_; });
        handed_ = std::move(bytes);
    }
    changed_.notify_all();
    if (!writer_.joinable())
        writer_ = std::thread([this] { writerLoop(); });
}

void ResumeJournal::flush()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !handed_; });
}

void ResumeJournal::writerLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // When stopping with a group still handed, that group is written before the loop returns.
        changed_.wait(lock, [this] { return handed_ || stopping_; });
        if (!handed_)
            return; // stopping, nothing left to write
        // `handed_` stays set until the group is written, so `flush` and `commit` keep waiting for
        // it.
        std::string bytes = *handed_;
        lock.unlock();
        writeGroup(std::move(bytes));
        lock.lock();
        handed_.reset();
        changed_.notify_all();
    }
}

void ResumeJournal::writeGroup(std::string bytes)
{
    std::error_code ec;
    if (!tailCut_) {
        // Records after a torn one would never be read: cut it off first.
        if (intactLength_ == 0)
            std::filesystem::remove(file_, ec);
        else if (std::filesystem::file_size(file_, ec) != intactLength_)
            std::filesystem::resize_file(file_, intactLength_, ec);
        tailCut_ = true;
    }
    if (intactLength_ == 0)
        bytes.insert(0, kMagic);
    // The records may reach the disk only after the data they vouch for; without
    // the sync the group is dropped and its files are fetched again if needed.
    if (!syncFileSystemOf(gameFolder_) || !appendDurably(file_, bytes)) {
        // After a failed append the tail may hold partial bytes; clearing `tailCut_` makes the
        // next group cut back to `intactLength_`, which did not move.
        tailCut_ = false;
        return;
    }
    intactLength_ += bytes.size();
}

void ResumeJournal::clear()
{
    pending_.clear();
    pendingFiles_ = 0;
    pendingBytes_ = 0;
    // Waiting for an in-flight group before removing the file keeps the writer from recreating it
    // afterwards.
    flush();
    std::error_code ec;
    std::filesystem::remove(file_, ec);
    records_.clear();
    intactLength_ = 0;
    tailCut_ = false;
}
