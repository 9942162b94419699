// Any server reply, cut into chunks anywhere, fed to the streaming decoder of a
// small working list: every chunk is taken whole or refused, no file grows past its
// entry's size, and nothing is written outside the list's names.
//
// Input: byte 0 the number of entries (1 to 4), then 2 bytes of size per entry
// (little-endian, plus one), 1 byte seeding the chunk cuts, then the reply.

#include "FuzzHost.h"
#include "engine/DownloaderThread.h"
#include "engine/Error.h"
#include "engine/HeadlessWindow.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const char16_t* const kNames[] = {u"a.bin", u"b.bin", u"c.bin", u"d.bin"};

struct Harness
{
    FuzzHost host;
    HeadlessWindow window;
    std::filesystem::path folder;
    std::unique_ptr<TDownloaderThread> thread;

    Harness()
    {
        char pattern[] = "/tmp/fuzz-decoder-XXXXXX";
        folder = mkdtemp(pattern);
        thread = window.makeThread(true, u"http://127.0.0.1/", u"client", false);
        thread->ownFileName = u"launcher";
    }
    ~Harness() { std::filesystem::remove_all(folder); }
};

// The game folder is the working folder while an input runs; libFuzzer's own
// relative paths (corpus, artifacts) need the caller's folder back afterwards.
class InFolder
{
public:
    explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

// A small generator for the chunk cuts, so that one input always cuts the same way.
struct Cuts
{
    uint32_t state;
    size_t next(size_t left)
    {
        state = state * 1103515245u + 12345u;
        const uint32_t r = state >> 16;
        switch (r % 4) {
        case 0: return 1;
        case 1: return 1 + r % 7;
        case 2: return 1 + r % 300;
        default: return left;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness h;
    if (size < 2)
        return 0;
    const size_t count = 1 + data[0] % 4;
    if (size < 1 + 2 * count + 1)
        return 0;
    std::vector<File> list;
    for (size_t i = 0; i < count; ++i) {
        File f;
        f.path = kNames[i];
        // Verification leaves no entry of size 0 before the terminating record.
        f.size = 1 + (data[1 + 2 * i] | (data[2 + 2 * i] << 8));
        list.push_back(f);
    }
    list.emplace_back();
    Cuts cuts{data[1 + 2 * count]};
    const size_t head = 2 + 2 * count;
    std::string reply(reinterpret_cast<const char*>(data) + head, size - head);

    InFolder inFolder(h.folder);
    for (const char16_t* name : kNames)
        std::filesystem::remove(std::filesystem::path(name));
    TDownloaderThread& t = *h.thread;
    t.current = list.data();
    t.bytesToDownload = 0;
    for (const File& f : list)
        t.bytesToDownload += f.size;
    t.bytesReceived = 0;
    t.intervalStart = performanceCounter();
    t.hashMismatch = false;

    try {
        for (size_t from = 0; from < reply.size();) {
            const size_t n = std::min(cuts.next(reply.size() - from), reply.size() - from);
            const size_t taken = TDownloaderThread::onFileData(reply.data() + from, 1, n, &t);
            if (taken != n) {
                if (taken != 0)
                    __builtin_trap(); // a chunk is taken whole or refused
                break;
            }
            from += n;
        }
    } catch (const LauncherError&) {
    } catch (const FuzzExit&) {
    }
    if (t.current < list.data() || t.current > &list.back())
        __builtin_trap();
    t.abandonTransfer();

    for (const auto& e : std::filesystem::directory_iterator(".")) {
        const auto name = e.path().filename().u16string();
        const File* entry = nullptr;
        for (const File& f : list)
            if (f.path == name)
                entry = &f;
        if (!entry)
            __builtin_trap(); // a file no entry names
        if (static_cast<int64_t>(e.file_size()) > entry->size)
            __builtin_trap(); // more than the manifest allows
    }
    return 0;
}
