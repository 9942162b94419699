// update-server holding a real game: batches of thousands of names, bodies up to
// its stated limit, and clients that keep their connections open.

#include "engine/update/UpdateServer.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace update_test;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// A name that does not compress, as hash-named game files have.
std::string hashLikeName(int i)
{
    uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 1);
    std::string name;
    for (int k = 0; k < 32; ++k) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        name += "0123456789abcdef"[x & 15];
    }
    return name;
}

TEST(UpdateServerTest, ServesAGameOfThousandsOfSmallFilesInOneBatch)
{
    constexpr int count = 3000;
    TempDir dir;
    dir.write("source/system/client", "client");
    for (int i = 0; i < count; ++i)
        dir.write(fs::path("source/objects") / hashLikeName(i), "object " + std::to_string(i));
    publish(dir / "source", dir / "out");
    UpdateServer server(dir / "out", {}, dir / "log");

    const RunResult r = runProgram({LAUNCHER_CLI, "--url", server.url(), "--dir", (dir / "game").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (int i = 0; i < count; i += 97)
        EXPECT_EQ(readFile(dir / "game/objects" / hashLikeName(i)), "object " + std::to_string(i));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "GET /files.xml");
    EXPECT_EQ(std::count(requests[1].begin(), requests[1].end(), '*'), count); // count + 1 names
}

TEST(UpdateServerTest, RefusesABodyAboveItsLimitAndLogsIt)
{
    TempDir dir;
    dir.write("out/a.txt.bz2", "BZh");
    UpdateServer server(dir / "out", {}, dir / "log");
    {
        std::FILE* body = std::fopen((dir / "body").c_str(), "wb");
        ASSERT_NE(body, nullptr);
        const std::string block(1 << 20, 'x');
        std::fputs("files=", body);
        for (int i = 0; i <= 64; ++i)
            std::fwrite(block.data(), 1, block.size(), body);
        std::fclose(body);
    }
    const RunResult r = runProgram({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
        "Content-Type: application/x-www-form-urlencoded", "--data-binary", "@" + (dir / "body").string(),
        server.url() + "download.php"});
    EXPECT_EQ(r.out, "413");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "POST /download.php (refused: body over 67108864 bytes)");
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

TEST(UpdateServerTest, AnswersWhileManyClientsHoldTheirConnectionsOpen)
{
    TempDir dir;
    dir.write("out/files.xml", "<files />\n");
    UpdateServer server(dir / "out");
    // Each idle connection holds a worker until it times out (5 s): a pool of a
    // thread per core would leave this request waiting for them.
    std::vector<int> idle;
    for (int i = 0; i < 60; ++i)
        idle.push_back(connectTo(server.port()));
    const RunResult r = runProgram({"/usr/bin/curl", "-s", "--max-time", "3", "-o", "-", server.url() + "files.xml"});
    for (int fd : idle)
        ::close(fd);
    EXPECT_EQ(r.out, "<files />\n");
}

// A launcher that writes thousands of small files on a busy disk may read nothing
// for seconds; the launcher itself waits a minute for a silent server, and the
// server waits as long for it instead of cutting the reply short.
TEST(UpdateServerTest, WaitsForAClientThatPausesReading)
{
    TempDir dir;
    constexpr size_t kSize = 24u << 20; // well over the socket buffers of both sides
    dir.write("out/big.pak.bz2", std::string(kSize, 'z'));
    UpdateServer server(dir / "out");

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /big.pak.bz2 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), ssize_t(request.size()));

    std::string reply;
    char buffer[65536];
    while (reply.size() < 256 * 1024) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        reply.append(buffer, size_t(n));
    }
    std::this_thread::sleep_for(std::chrono::seconds(7)); // longer than a pause of a few seconds
    size_t total = reply.size();
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        total += size_t(n);
    ::close(fd);
    const size_t body = reply.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(total - body - 4, kSize);
}

} // namespace
