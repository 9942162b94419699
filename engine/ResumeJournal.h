#pragma once
// The resume journal: a file beside data.dat that names the files an unfinished
// update has already written completely and with the right digest, so that the
// next quick check counts them as installed instead of fetching them again.
//
// Records are collected in groups and written after the data of the group's files
// has reached the disk, one sync per group rather than one per file. A writer
// thread of the journal does the syncing while the transfer goes on; a new group
// waits until the previous one is written. A crash or a power loss therefore loses
// at most the group being written and the one being collected, whose files are
// then fetched again. Each record carries a checksum; a torn or damaged record and everything
// after it are ignored. A record vouches for a file only while the file is the one
// that was written: same device and inode, same size, same modification and
// change times. data.dat's format is left alone: the journal is a file of its own.

#include "engine/File.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// What tells a file on disk apart from any other file, or from itself after a
// change. The change time moves with every write, rename or permission change
// and cannot be set back by an ordinary program.
struct FileIdentity
{
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path` (links followed); nothing for a
// missing file or one of another kind.
std::optional<FileIdentity> identifyFile(const std::string& path);
// The identity of an open file descriptor.
std::optional<FileIdentity> identifyOpenFile(int descriptor);
// Writes the data of every file on the file system holding `folder` to the disk.
bool syncFileSystemOf(const std::filesystem::path& folder);
// Appends `bytes` to `file` (created when missing) and waits until they are on
// the disk; false when any step fails.
bool appendDurably(const std::filesystem::path& file, std::string_view bytes);

class ResumeJournal
{
public:
    // A group is written once it holds this many files or bytes, and at the end
    // of every request.
    static constexpr size_t groupFiles = 64;
    static constexpr int64_t groupBytes = 4 * 1048576;

    // The journal that belongs to a data.dat: "resume.dat" in the same folder.
    static std::filesystem::path pathBeside(const std::filesystem::path& dataDat);

    // Reads the intact records of `file`; a missing or foreign file holds none.
    explicit ResumeJournal(std::filesystem::path file, std::filesystem::path gameFolder = ".");
    // Waits until every group handed to the writer is written.
    ~ResumeJournal();
    ResumeJournal(const ResumeJournal&) = delete;
    ResumeJournal& operator=(const ResumeJournal&) = delete;

    // True when a record names this entry (path, digest, size, time stamp) and the
    // file at its path is still the one that was written.
    bool vouchesFor(const File& entry) const;
    // Marks as installed (size 0) every marked entry of the list that is neither
    // critical nor `once` and that a record vouches for. Returns the newest time
    // stamp among them, 0.0 when there is none.
    double markInstalled(std::vector<File>& list) const;

    // Adds a file that has been written completely with the entry's digest; the
    // group is written when it is full.
    void add(const File& entry, const FileIdentity& written);
    // Hands the collected group to the writer, which writes the files' data first
    // and then the records; waits while the previous group is still being written.
    void commit();
    // Waits until every group handed to the writer is written: before the process
    // ends on purpose.
    void flush();
    // Removes the journal: data.dat now vouches for everything it named.
    void clear();

    size_t recordCount() const { return records_.size(); }
    size_t pendingFiles() const { return pendingFiles_; }

private:
    struct Record
    {
        std::array<uint8_t, 16> hash{};
        int64_t size = 0;
        double timestamp = 0.0;
        FileIdentity identity;
    };

    void load();
    bool readRecord(std::string_view bytes, size_t& at);
    // On the writer thread.
    void writerLoop();
    void writeGroup(std::string bytes);

    std::filesystem::path file_;
    std::filesystem::path gameFolder_;
    std::map<std::u16string, Record> records_;
    // Bytes of the file up to the end of its last intact record; a torn tail after
    // it is cut off before anything new is appended.
    uint64_t intactLength_ = 0;
    bool tailCut_ = false;
    std::string pending_;
    size_t pendingFiles_ = 0;
    int64_t pendingBytes_ = 0;

    // The group handed to the writer, until it is written. The tail and length
    // fields above belong to the writer while it runs.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string> handed_;
    bool stopping_ = false;
    std::thread writer_;
};
