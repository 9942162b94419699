// The decode pipeline: onFileData over a bzip2 reply fed in libcurl-sized chunks,
// decoding, hashing and writing the file. bench/run-engine.sh runs it side by side
// with `bzip2 -dc` of the same reply.
//
//   bench_decode prepare DIR [MB]   writes DIR/game.bin (mixed game-like data),
//                                   DIR/game.bin.bz2 and DIR/game.md5
//   bench_decode run DIR            decodes DIR/game.bin.bz2 into DIR/out/game.bin

#include "bench_verify_window.h"

#include "engine/DownloaderThread.h"

#include <openssl/evp.h>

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

// Text lines, binary tables with many zeros, and incompressible stretches, like a
// game folder's scripts, models and packed textures.
void appendGameData(std::string& out, size_t size, std::mt19937& random)
{
    static const char* words[] = {"sword ", "shield ", "level=", "texture ", "0.125 ", "\n", "map_", "npc ",
        "<item id=\"", "\"/>", "quest ", "dialog "};
    while (out.size() < size) {
        switch (random() % 4) {
        case 0:
        case 1:
            for (int i = 0; i < 256; ++i)
                out += words[random() % 12];
            break;
        case 2:
            for (int i = 0; i < 2048; ++i)
                out += char(random() % 5 == 0 ? random() : i & 0xff);
            break;
        default:
            for (int i = 0; i < 1024; ++i)
                out += char(random());
        }
    }
    out.resize(size);
}

int prepare(const fs::path& dir, size_t megabytes)
{
    fs::create_directories(dir);
    std::mt19937 random(7);
    std::string data;
    data.reserve(megabytes * 1000000);
    appendGameData(data, megabytes * 1000000, random);
    std::ofstream(dir / "game.bin", std::ios::binary).write(data.data(), std::streamsize(data.size()));
    std::array<uint8_t, 16> md{};
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), md.data(), &length, EVP_md5(), nullptr);
    std::ofstream(dir / "game.md5", std::ios::binary).write(reinterpret_cast<char*>(md.data()), 16);
    const std::string command = "bzip2 -kf9 '" + (dir / "game.bin").string() + "'";
    if (std::system(command.c_str()) != 0)
        return 1;
    std::printf("prepared %zu MB (%ju bytes compressed)\n", megabytes, uintmax_t(fs::file_size(dir / "game.bin.bz2")));
    return 0;
}

int run(const fs::path& dir)
{
    File entry;
    entry.path = u"out\\game.bin";
    entry.size = int64_t(fs::file_size(dir / "game.bin"));
    std::ifstream(dir / "game.md5", std::ios::binary).read(reinterpret_cast<char*>(entry.hash.data()), 16);
    std::vector<File> list = {entry, File()};

    fs::current_path(dir);
    fs::create_directories("out");
    NullWindow window;
    auto thread = window.makeThread();
    thread->current = list.data();
    thread->bytesToDownload = entry.size;
    thread->bytesReceived = 0;

    // libcurl hands over at most CURL_MAX_WRITE_SIZE (16 KiB) per call.
    std::ifstream reply("game.bin.bz2", std::ios::binary);
    std::vector<char> chunk(16384);
    const auto start = std::chrono::steady_clock::now();
    thread->intervalStart = performanceCounter();
    while (reply.read(chunk.data(), std::streamsize(chunk.size())) || reply.gcount() > 0) {
        const size_t n = size_t(reply.gcount());
        if (TDownloaderThread::onFileData(chunk.data(), 1, n, thread.get()) != n) {
            std::fprintf(stderr, "the decode stopped\n");
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (thread->current != &list.back()) {
        std::fprintf(stderr, "the stream did not end\n");
        return 1;
    }
    std::printf("onFileData: %.3f s for %.1f MB = %.1f MB/s decoded, peak RSS %ld KiB\n", seconds, entry.size * 1e-6,
        entry.size * 1e-6 / seconds, peakResidentKiB());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "prepare")
        return prepare(argv[2], argc > 3 ? std::stoul(argv[3]) : 200);
    if (argc == 3 && std::string(argv[1]) == "run")
        return run(argv[2]);
    std::fprintf(stderr, "usage: bench_decode prepare DIR [MB] | bench_decode run DIR\n");
    return 2;
}
