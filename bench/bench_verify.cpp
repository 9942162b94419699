// Full verification of a game folder in the page cache: verifyFiles with every
// file hashed, one checker per logical processor. bench/run-engine.sh runs it side
// by side with md5sum processes over the same files.
//
//   bench_verify prepare DIR [MiB] [files]   writes the folder and a manifest list
//   bench_verify run DIR                      verifies it, prints seconds and GB/s

#include "bench_verify_window.h"

#include "engine/DownloaderThread.h"
#include "platform/Text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string fileName(int i)
{
    return "data/part" + std::to_string(i / 64) + "/file" + std::to_string(i) + ".pak";
}

int prepare(const fs::path& dir, uint64_t mib, int files)
{
    fs::create_directories(dir);
    fs::current_path(dir);
    std::mt19937_64 random(42);
    const uint64_t total = mib << 20;
    std::vector<char> block;
    for (int i = 0; i < files; ++i) {
        // Sizes vary around the mean so that the checkers' shares differ.
        const uint64_t mean = total / uint64_t(files);
        const uint64_t size = mean / 2 + random() % mean;
        block.resize(size);
        for (char& ch : block)
            ch = char(random());
        fs::create_directories(fs::path(fileName(i)).parent_path());
        std::ofstream(fileName(i), std::ios::binary).write(block.data(), std::streamsize(size));
    }
    std::printf("prepared %d files in %s\n", files, dir.c_str());
    return 0;
}

int run(const fs::path& dir)
{
    fs::current_path(dir);
    std::vector<File> list;
    uint64_t bytes = 0;
    for (int i = 0; fs::exists(fileName(i)); ++i) {
        File f;
        std::u16string path = platform::utf8ToUtf16(fileName(i));
        for (char16_t& ch : path)
            if (ch == u'/')
                ch = u'\\';
        f.path = path;
        f.size = int64_t(fs::file_size(fileName(i)));
        bytes += uint64_t(f.size);
        std::array<uint8_t, 16> md{};
        hashFile(f.path, md); // the manifest's digests; also brings the files into the page cache
        f.hash = md;
        list.push_back(f);
    }
    NullWindow window;
    auto thread = window.makeThread();
    const auto start = std::chrono::steady_clock::now();
    thread->verifyFiles(list, 0, 0.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!list.empty()) {
        std::fprintf(stderr, "verification found %zu entries to fetch\n", list.size() - 1);
        return 1;
    }
    std::printf("verifyFiles: %.3f s for %.2f GB = %.2f GB/s with %u checkers\n", seconds, bytes * 1e-9,
        bytes * 1e-9 / seconds, thread->checkerCount);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "prepare")
        return prepare(argv[2], argc > 3 ? std::stoull(argv[3]) : 1024, argc > 4 ? std::stoi(argv[4]) : 1024);
    if (argc == 3 && std::string(argv[1]) == "run")
        return run(argv[2]);
    std::fprintf(stderr, "usage: bench_verify prepare DIR [MiB] [files] | bench_verify run DIR\n");
    return 2;
}
