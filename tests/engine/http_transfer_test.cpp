// Real transfers: libcurl against a loopback HTTP server whose replies are cut
// into HTTP chunks at chosen places (libcurl hands each chunk's bytes to the
// write callback on their own).

#include "engine/DownloaderThread.h"
#include "engine/support/TransferFixture.h"
#include "engine/support/UiRecorder.h"
#include "platform/Text.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <bzlib.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A server on 127.0.0.1 that sends the reply set for a path as the given chunks.
class LoopbackServer
{
public:
    LoopbackServer()
    {
        // Every GET path lands here. The handler logs "METHOD path" and copies that path's chunks
        // and length flag under the lock, so the test thread can call reply() between requests. A
        // path never given a reply gets an empty chunk list, because std::map's operator[] inserts
        // a default entry, and so its body is empty.
        server_.Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            std::vector<std::string> chunks;
            bool withLength = false;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request.method + " " + request.path);
                chunks = replies_[request.path];
                withLength = withLength_[request.path];
            }
            // With a length, the chunks are joined and sent as one body with a Content-Length
            // header, so the cut points chosen by the caller are not kept.
            if (withLength) {
                std::string body;
                for (const std::string& c : chunks)
                    body += c;
                response.set_content(body, "application/octet-stream");
                return;
            }
            // Without a length, each non-empty string goes out as its own HTTP chunk. Empty
            // strings are skipped because a zero-size chunk ends a chunked body. If a write fails,
            // the provider returns false and the reply stops there.
            response.set_chunked_content_provider(
                "application/octet-stream", [chunks](size_t, httplib::DataSink& sink) {
                    for (const std::string& c : chunks)
                        if (!c.empty() && !sink.write(c.data(), c.size()))
                            return false;
                    sink.done();
                    return true;
                });
        });
        // Binding before listening makes the port known at once. The loop below waits until the
        // listener runs, so the first request is not sent before the server can accept it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes listen_after_bind return, and only then can the thread be joined.
    ~LoopbackServer()
    {
        server_.stop();
        thread_.join();
    }

    // Replaces any earlier reply for the path; the next request to that path uses it.
    void reply(const std::string& path, std::vector<std::string> chunks, bool withLength = false)
    {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(chunks);
        withLength_[path] = withLength;
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    // Keyed by the request path including its leading slash, as url() builds it. These maps and
    // requests_ are touched by the server thread and the test thread, hence mutex_.
    std::map<std::string, std::vector<std::string>> replies_;
    std::map<std::string, bool> withLength_;
    std::vector<std::string> requests_;
};

// Cuts `data` into pieces of `size` bytes.
std::vector<std::string> pieces(const std::string& data, size_t size)
{
    std::vector<std::string> out;
    // The last piece is shorter when size does not divide the length: pieces("abcdefg", 3) gives
    // "abc", "def", "g". Empty data gives no pieces.
    for (size_t at = 0; at < data.size(); at += size)
        out.push_back(data.substr(at, size));
    return out;
}

class HttpTransferTest : public ThreadInFolderTest
{
protected:
    // A member, so each test gets a fresh server, port and request log.
    LoopbackServer server;

    // One file request as the download phase makes it.
    CURLcode get(const std::string& path)
    {
        // Sets the download-phase file options first, then the URL, then returns libcurl's own
        // result, so a refused write shows up as CURLE_WRITE_ERROR.
        const CurlHandle handle = makeCurlHandle();
        thread->setFileOptions(handle.get());
        const std::string url = server.url(path);
        curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
        return thread->perform(handle.get());
    }
};

// Sizes of 3000, 70000 and 5 bytes, listed in the order their streams are sent.
const std::vector<Entry> threeFiles = {
    {u"a.txt", gameData(3000, 11)},
    {u"b.bin", gameData(70'000, 12)},
    {u"c.txt", "gamma"},
};

// A named way to turn the three compressed streams into the chunks of one reply.
struct HttpSplit
{
    const char* name;
    std::function<std::vector<std::string>(const std::vector<std::string>& streams)> chunks;
};

const std::array<HttpSplit, 4> httpSplits = {{
    {"one chunk per stream", [](const std::vector<std::string>& s) { return s; }},
    {"one byte at a time", [](const std::vector<std::string>& s) { return pieces(s[0] + s[1] + s[2], 1); }},
    {"stream end and the next start in one chunk",
        [](const std::vector<std::string>& s) {
            // For a 40-byte first stream, the chunks are bytes 0 to 36, then 37 to 46 (the last 3
            // bytes of stream one and the first 7 of stream two), then everything from byte 47 on.
            const std::string all = s[0] + s[1] + s[2];
            const size_t end = s[0].size();
            return std::vector<std::string>{all.substr(0, end - 3), all.substr(end - 3, 10), all.substr(end + 7)};
        }},
    {"header of a stream split",
        [](const std::vector<std::string>& s) {
            const std::string all = s[0] + s[1] + s[2];
            // The first chunk holds only 2 of the four bzip2 header bytes ("BZh" and the level
            // digit), and the second chunk crosses the header's end.
            return std::vector<std::string>{all.substr(0, 2), all.substr(2, 3), all.substr(5)};
        }},
}};

TEST_F(HttpTransferTest, RepliesCutAnywhereDecodeToTheSameFiles)
{
    // One bzip2 stream per file, joined in list order into one reply body.
    std::vector<std::string> streams;
    for (const Entry& e : threeFiles)
        streams.push_back(bz(e.content));
    for (const HttpSplit& split : httpSplits) {
        SCOPED_TRACE(split.name);
        // Every split reuses the path; reply() replaces the chunks, and a new list and phase keep
        // one split from seeing another's state.
        server.reply("/files.bz2", split.chunks(streams));
        std::vector<File> list = makeList(threeFiles);
        startPhase(*thread, list);

        EXPECT_EQ(get("/files.bz2"), CURLE_OK);

        for (const Entry& e : threeFiles)
            EXPECT_EQ(readFile(dir / localPath(e.path)), e.content);
        // After the last stream, current is the list's final entry, not one past it.
        EXPECT_EQ(thread->current, &list.back());
        EXPECT_TRUE(host.boxes().empty());
    }
    // Only the last request is checked; each split made the same request.
    EXPECT_EQ(server.requests().back(), "GET /files.bz2");
}

// Streams that end in a chunk together with the start of the next are finished by
// the time the request returns, also when the reply then ends inside a stream or
// a corrupt block is found only after its last chunk.
TEST_F(HttpTransferTest, StreamsThatEndedAreFinishedWhenTheReplyEnds)
{
    std::vector<Entry> entries;
    std::string reply;
    // Twelve files of 2000 to 35000 bytes (2000 + 11 × 3000). Only their streams go into reply.
    for (uint32_t i = 0; i < 12; ++i) {
        entries.push_back({u"f" + std::u16string(1, char16_t(u'a' + i)) + u".dat", gameData(2000 + i * 3000, 40 + i)});
        reply += bz(entries.back().content);
    }
    const std::string last = bz(gameData(400'000, 60));
    entries.push_back({u"last.dat", gameData(400'000, 60)});
    // Inverting 16 bytes in the middle of the last stream damages its data, so decoding it fails
    // with libbz2's BZ_DATA_ERROR, shown as -4.
    std::string corrupt = last;
    for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 16; ++i)
        corrupt[i] = char(~corrupt[i]);

    struct Row
    {
        const char* name;
        std::string tail;
        CURLcode result;
        std::u16string caption;
    };
    // Row one stops a third of the way into the last stream and still returns CURLE_OK. Row two
    // sends the damaged stream followed by 8 bytes of another stream's start.
    const std::array<Row, 2> rows = {{
        {"reply ends inside the last stream", last.substr(0, last.size() / 3), CURLE_OK, u""},
        {"corrupt stream, then the reply ends inside the next", corrupt + bz("more").substr(0, 8), CURLE_WRITE_ERROR,
            u"BZ_Error: -4"},
    }};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.clear();
        // The first streams in one chunk, each ending beside the next one's start.
        server.reply("/files.bz2", {reply + row.tail.substr(0, 100), row.tail.substr(100)});
        std::vector<File> list = makeList(entries);
        startPhase(*thread, list);

        EXPECT_EQ(get("/files.bz2"), row.result);

        // Only the twelve complete files are compared; in both rows the last entry never finishes.
        for (size_t i = 0; i + 1 < entries.size(); ++i)
            EXPECT_EQ(readFile(dir / localPath(entries[i].path)), entries[i].content) << i;
        EXPECT_EQ(thread->current, &list[entries.size() - 1]);
        if (row.caption.empty())
            EXPECT_TRUE(host.boxes().empty());
        else {
            ASSERT_EQ(host.boxes().size(), 1u);
            EXPECT_EQ(host.boxes()[0].caption, row.caption);
        }
        // Both rows leave the last stream unfinished, so the transfer is dropped before the next
        // row starts a phase.
        thread->abandonTransfer();
    }
}

TEST_F(HttpTransferTest, ReplyTurningIntoTextMidListStopsThereAndANewRequestContinues)
{
    // a.txt's stream is followed by plain text where b.bin's stream should begin.
    server.reply("/batch", {bz(threeFiles[0].content), "Missing b.bin.bz2"});
    server.reply("/retry", {bz(threeFiles[1].content) + bz(threeFiles[2].content)});
    std::vector<File> list = makeList(threeFiles);
    startPhase(*thread, list);

    // The text is not bzip2, so decoding fails with BZ_DATA_ERROR_MAGIC and the request fails. No
    // box appears: the text is kept as lastReply, and current stays at b.bin.
    EXPECT_EQ(get("/batch"), CURLE_WRITE_ERROR);
    EXPECT_EQ(thread->bzError, BZ_DATA_ERROR_MAGIC);
    EXPECT_EQ(lastReply, u"Missing b.bin.bz2");
    EXPECT_EQ(thread->current, &list[1]);
    EXPECT_EQ(readFile("a.txt"), threeFiles[0].content);
    EXPECT_TRUE(host.boxes().empty());

    // The second reply starts with b.bin's stream, which matches current, so the list completes
    // with a second request.
    EXPECT_EQ(get("/retry"), CURLE_OK);
    EXPECT_EQ(readFile("b.bin"), threeFiles[1].content);
    EXPECT_EQ(readFile("c.txt"), "gamma");
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(HttpTransferTest, BadRepliesAbortTheRequestWithTheDecoderBox)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> chunks;
        std::u16string caption;
    };
    std::string corrupt = bz(threeFiles[1].content);
    for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 16; ++i)
        corrupt[i] = char(~corrupt[i]);
    // The second row decodes all three files and then meets "tail" after the last stream.
    const std::array<Row, 2> rows = {{
        {"corrupt stream", {corrupt}, u"BZ_Error: -4"},
        {"bytes after the last stream", {bz("alpha") + bz("beta") + bz("gamma"), "tail"}, u"BZ_Error: -2"},
    }};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.clear();
        server.reply("/bad", row.chunks);
        std::vector<File> list = makeList({{u"x1", "alpha"}, {u"x2", "beta"}, {u"x3", "gamma"}});
        startPhase(*thread, list);
        EXPECT_EQ(get("/bad"), CURLE_WRITE_ERROR);
        const auto boxes = host.boxes();
        // More than one box may appear; only the last one's caption is checked.
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_EQ(boxes.back().caption, row.caption);
        // After a failed request in either row, the output file is closed.
        EXPECT_FALSE(thread->file.isOpen());
    }
}

TEST_F(HttpTransferTest, ManifestRequestFillsTheBufferAndTheBars)
{
    // 5017 bytes (8 + 5000 + 9), sent below in 1000-byte pieces.
    const std::string manifest = "<files>\n" + std::string(5000, ' ') + "</files>\n";
    struct Row
    {
        const char* name;
        bool withLength;
        std::u16string sizeLine;
    };
    const std::array<Row, 2> rows = {{
        {"with Content-Length", true, u"0.0 MB of 0.0 MB"},
        // Without a length the line shows the bar's previous maximum.
        {"chunked, no Content-Length", false, u"0.0 MB of 7.0 MB"},
    }};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Setting the total bar's maximum before each row shows whether the request replaces it.
        // With Content-Length it becomes 5017, which reads as 0.0 MB; without a length the 7.0 MB
        // maximum stays.
        window.totalBar.SetMax(7'000'000);
        server.reply("/files.xml", pieces(manifest, 1000), row.withLength);
        // A new empty buffer for each row, so the comparison sees only this reply.
        thread->manifestBuffer = std::make_unique<std::string>();
        const CurlHandle handle = makeCurlHandle();
        const std::string url = server.url("/files.xml");
        curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
        thread->setManifestOptions(handle.get());
        thread->intervalStart = performanceCounter();
        EXPECT_EQ(thread->perform(handle.get()), CURLE_OK);
        EXPECT_EQ(*thread->manifestBuffer, manifest);
        EXPECT_EQ(window.downloadLabel.caption(), row.sizeLine);
        // The file bar ends at the full manifest size.
        EXPECT_EQ(window.fileBar.positions().back(), int64_t(manifest.size()));
        if (row.withLength) {
            EXPECT_EQ(window.totalBar.Max(), int64_t(manifest.size()));
        }
    }
}

} // namespace
