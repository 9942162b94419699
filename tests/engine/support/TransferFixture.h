#pragma once
// Lists of entries with their bzip2 replies, for driving the transfer pipeline.

#include "engine/DownloaderThread.h"
#include "engine/File.h"
#include "engine/support/UiRecorder.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// A thread of a recording window, run in a fresh folder that is the working directory.
class ThreadInFolderTest : public ::testing::Test
{
protected:
    TestHost host;
    TempDir dir;
    WorkingDirectory cwd{dir.path()};
    RecordingWindow window;
    std::unique_ptr<TDownloaderThread> thread = window.makeThread();
};

inline std::array<uint8_t, 16> md5Of(std::string_view data)
{
    std::array<uint8_t, 16> md{};
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), md.data(), &length, EVP_md5(), nullptr);
    return md;
}

inline std::string bz(std::string_view data)
{
    return compressBuffer(data.data(), static_cast<unsigned>(data.size()), 9, 0, 0);
}

// Game-like content: lines of text, runs of binary, and incompressible stretches.
inline std::string gameData(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string out;
    out.reserve(size);
    static const char* words[] = {"sword ", "shield ", "level=", "texture ", "0.125 ", "\n", "map_", "npc "};
    while (out.size() < size) {
        switch (random() % 3) {
        case 0:
            for (int i = 0; i < 64; ++i)
                out += words[random() % 8];
            break;
        case 1:
            for (int i = 0; i < 512; ++i)
                out += static_cast<char>(random() % 4 == 0 ? random() : 0);
            break;
        default:
            for (int i = 0; i < 256; ++i)
                out += static_cast<char>(random());
        }
    }
    out.resize(size);
    return out;
}

struct Entry
{
    std::u16string path;
    std::string content;
    bool needsNothing = false; // size 0 in the list: skipped, never created
};

// The working list: one File per entry, then the terminating record.
inline std::vector<File> makeList(const std::vector<Entry>& entries)
{
    std::vector<File> list;
    for (const Entry& e : entries) {
        File f;
        f.path = e.path;
        f.hash = md5Of(e.content);
        f.size = e.needsNothing ? 0 : static_cast<int64_t>(e.content.size());
        list.push_back(f);
    }
    list.emplace_back();
    return list;
}

// The reply for the list: one bzip2 stream per entry that needs something.
inline std::string replyFor(const std::vector<Entry>& entries)
{
    std::string reply;
    for (const Entry& e : entries)
        if (!e.needsNothing)
            reply += bz(e.content);
    return reply;
}

// What the caller of a file phase sets before its first request.
inline void startPhase(TDownloaderThread& thread, std::vector<File>& list)
{
    thread.current = list.data();
    thread.bytesToDownload = 0;
    for (const File& f : list)
        thread.bytesToDownload += f.size;
    thread.intervalStart = performanceCounter();
    thread.bytesReceived = 0;
}

inline size_t feed(TDownloaderThread& thread, std::string_view chunk)
{
    return TDownloaderThread::onFileData(const_cast<char*>(chunk.data()), 1, chunk.size(), &thread);
}
