// update-server: serves an update folder on a loopback port, as the launcher's
// update server does: GET of any file, and POST download.php answering the named
// .bz2 files back to back. Switches inject faults for tests.

#include <httplib.h>

#include <bzlib.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* kUsage = R"(usage: update-server [options] FOLDER

Serves the update folder FOLDER on 127.0.0.1 and prints its address:
  GET /<path>            the file FOLDER/<path>
  POST /download.php     form field "files": the bzip2-compressed list of
                         names joined with "*"; answers the named files back to
                         back, or "Missing " + the first name that is not there

  --port N               listen on port N (default: a free port the system picks)
  --log FILE             append one line per request to FILE, refusals included
  --threads N            answer up to N connections at once (default: 128);
                         further connections wait for a free one

A batch request body may be up to 64 MiB (well over a million names); replies
are read from the files as they are sent, so memory stays small however large
the files or batches are.

Faults, applied to file replies (everything but files.xml) unless --fault-on says:
  --drop-after N         close the connection after N bytes of the reply body
  --stall-after N        send N bytes of the body, then nothing, keeping the
                         connection open
  --text-at K            in place of entry K (from 0) and everything after it,
                         answer the text of --text
  --text TEXT            that text (default: "Service temporarily unavailable")
  --status CODE          answer CODE with an HTML error page
  --garbage              answer a bzip2 signature followed by random bytes
  --endless              after the reply, send random bytes without end
  --redirect TARGET      answer "302 Found" with Location TARGET and an HTML page
  --length-delta N       declare a Content-Length N bytes off the body's length
                         (shorter: the rest is never sent; longer: the
                         connection closes at the body's end)
  --fault-times M        inject the fault into the first M faultable replies only
  --fault-on WHAT        files (default), manifest (files.xml only) or all
)";

struct Faults
{
    int64_t dropAfter = -1;
    int64_t stallAfter = -1;
    int64_t textAt = -1;
    std::string text = "Service temporarily unavailable";
    int status = 0;
    bool garbage = false;
    bool endless = false;
    std::string redirect;
    int64_t lengthDelta = 0;
    std::atomic<int64_t> times{-1}; // -1: every reply
    std::string on = "files";
};

// The body of the largest batch the launcher sends: a batch holds up to 18 MiB of
// files, and 64 MiB of escaped, compressed names hold over a million of them.
constexpr size_t kBatchBodyLimit = 64 * 1048576;

struct Config
{
    fs::path root;
    int port = 0;
    std::string logPath;
    size_t threads = 128;
};

Config config;
Faults faults;
std::mutex logMutex;
std::atomic<bool> stopping{false};

void logLine(const std::string& line)
{
    if (config.logPath.empty())
        return;
    std::lock_guard lock(logMutex);
    std::ofstream log(config.logPath, std::ios::app | std::ios::binary);
    log << line << '\n';
}

// A name from a request, relative to the root; nothing for a name that would leave
// the folder or that is not a regular file there.
std::optional<fs::path> resolve(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    while (!name.empty() && name.front() == '/')
        name.erase(name.begin());
    if (name.empty())
        return std::nullopt;
    const fs::path relative(name);
    for (const auto& part : relative)
        if (part == ".." || part.empty())
            return std::nullopt;
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(config.root / relative, ec);
    if (ec || !fs::is_regular_file(full, ec))
        return std::nullopt;
    const auto [end, _] = std::mismatch(config.root.begin(), config.root.end(), full.begin(), full.end());
    if (end != config.root.end())
        return std::nullopt;
    return full;
}

bool takeFault(bool manifest)
{
    const bool applies = faults.on == "all" || (faults.on == "manifest") == manifest;
    if (!applies)
        return false;
    int64_t left = faults.times.load();
    while (left != -1) {
        if (left == 0)
            return false;
        if (faults.times.compare_exchange_weak(left, left - 1))
            return true;
    }
    return true;
}

// One reply body: files and texts one after another, with the faults of this reply.
struct Reply
{
    struct Part
    {
        fs::path file;
        std::string text;
        int64_t size = 0;
    };
    std::vector<Part> parts;
    int64_t total = 0;
    bool faulty = false;

    // Reading state: the provider is called with growing offsets.
    size_t part = 0;
    int64_t partOffset = 0;
    std::ifstream input;
    int64_t sent = 0;

    void addFile(const fs::path& file)
    {
        const auto size = static_cast<int64_t>(fs::file_size(file));
        parts.push_back({file, {}, size});
        total += size;
    }
    void addText(std::string text)
    {
        const auto size = static_cast<int64_t>(text.size());
        parts.push_back({{}, std::move(text), size});
        total += size;
    }

    // Up to `want` next bytes of the body.
    std::string next(size_t want)
    {
        std::string out;
        while (out.size() < want && part < parts.size()) {
            Part& p = parts[part];
            const auto n = static_cast<size_t>(std::min<int64_t>(int64_t(want - out.size()), p.size - partOffset));
            if (p.file.empty())
                out.append(p.text, static_cast<size_t>(partOffset), n);
            else {
                if (!input.is_open())
                    input.open(p.file, std::ios::binary);
                const size_t at = out.size();
                out.resize(at + n);
                input.read(out.data() + at, static_cast<std::streamsize>(n));
                out.resize(at + static_cast<size_t>(input.gcount()));
                if (input.gcount() == 0)
                    partOffset = p.size; // the file shrank: go on with the next part
            }
            partOffset += static_cast<int64_t>(n);
            if (partOffset >= p.size) {
                ++part;
                partOffset = 0;
                input.close();
            }
        }
        return out;
    }
};

std::string randomBytes(size_t n)
{
    static thread_local std::mt19937 random(12345);
    std::string s(n, '\0');
    for (char& ch : s)
        ch = static_cast<char>(random());
    return s;
}

void stallForever()
{
    while (!stopping)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Sends the reply in blocks, applying its faults.
void sendReply(httplib::Response& res, std::shared_ptr<Reply> reply)
{
    constexpr size_t kBlock = 256 * 1024;
    const int64_t declared = reply->total + (reply->faulty ? faults.lengthDelta : 0);
    auto provide = [reply, declared](httplib::DataSink& sink) -> bool {
        size_t want = kBlock;
        int64_t limit = !reply->faulty ? -1 : faults.dropAfter >= 0 ? faults.dropAfter : faults.stallAfter;
        if (reply->faulty && faults.lengthDelta < 0)
            limit = limit < 0 ? declared : std::min(limit, declared);
        if (limit >= 0) {
            if (reply->sent >= limit) {
                if (faults.stallAfter >= 0)
                    stallForever();
                return false; // closes the connection
            }
            want = static_cast<size_t>(std::min<int64_t>(int64_t(want), limit - reply->sent));
        }
        std::string block = reply->next(want);
        if (block.empty()) {
            if (reply->faulty && faults.endless)
                block = randomBytes(want);
            else if (reply->sent < declared)
                return false; // a longer length was declared: the connection closes short
            else {
                sink.done();
                return true;
            }
        }
        reply->sent += static_cast<int64_t>(block.size());
        return sink.write(block.data(), block.size());
    };
    const bool knownLength = !(reply->faulty && (faults.endless || faults.stallAfter >= 0));
    if (knownLength)
        res.set_content_provider(static_cast<size_t>(declared), "application/octet-stream",
            [reply, provide](size_t, size_t, httplib::DataSink& sink) { return provide(sink); });
    else
        res.set_chunked_content_provider(
            "application/octet-stream", [provide](size_t, httplib::DataSink& sink) { return provide(sink); });
}

// Applies the faults that replace the whole reply; true when the reply is done.
bool replaceWhole(httplib::Response& res, Reply& reply)
{
    if (!reply.faulty)
        return false;
    if (faults.status != 0) {
        res.status = faults.status;
        res.set_content("<!DOCTYPE html>\n<html><head><title>" + std::to_string(faults.status)
                + "</title></head><body><h1>Error</h1><hr></body></html>\n",
            "text/html");
        return true;
    }
    if (!faults.redirect.empty()) {
        res.status = 302;
        res.set_header("Location", faults.redirect);
        res.set_content("<!DOCTYPE html>\n<html><head><title>302 Found</title></head><body><h1>Found</h1>"
                        "<p>The document has moved <a href=\""
                + faults.redirect + "\">here</a>.</p></body></html>\n",
            "text/html");
        return true;
    }
    if (faults.garbage) {
        reply.parts.clear();
        reply.total = 0;
        reply.addText("BZh91AY&SY" + randomBytes(64 * 1024));
    }
    if (faults.textAt >= 0 && faults.textAt < static_cast<int64_t>(reply.parts.size())) {
        reply.parts.resize(static_cast<size_t>(faults.textAt));
        reply.total = 0;
        for (const auto& p : reply.parts)
            reply.total += p.size;
        reply.addText(faults.text);
    }
    return false;
}

void handleGet(const httplib::Request& req, httplib::Response& res)
{
    logLine("GET " + req.path);
    const auto file = resolve(req.path);
    if (!file) {
        res.status = 404;
        res.set_content("<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
                        "<body><h1>Not Found</h1><hr><p>update-server</p></body></html>\n",
            "text/html");
        return;
    }
    auto reply = std::make_shared<Reply>();
    reply->faulty = takeFault(req.path == "/files.xml");
    reply->addFile(*file);
    if (!replaceWhole(res, *reply))
        sendReply(res, reply);
}

std::string percentDecode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else
            out += text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

std::optional<std::string> bunzip2(const std::string& data)
{
    bz_stream strm{};
    if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK)
        return std::nullopt;
    std::string out;
    char buffer[65536];
    strm.next_in = const_cast<char*>(data.data());
    strm.avail_in = static_cast<unsigned>(data.size());
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        strm.next_out = buffer;
        strm.avail_out = sizeof buffer;
        rc = BZ2_bzDecompress(&strm);
        out.append(buffer, sizeof buffer - strm.avail_out);
        if (rc == BZ_OK && strm.avail_in == 0 && strm.avail_out != 0)
            break;
    }
    BZ2_bzDecompressEnd(&strm);
    if (rc != BZ_STREAM_END)
        return std::nullopt;
    return out;
}

// The names of a batch request: "files=" + the escaped bzip2 of "a.bz2*b.bz2".
std::optional<std::vector<std::string>> batchNames(const std::string& body)
{
    if (body.rfind("files=", 0) != 0)
        return std::nullopt;
    std::string value = body.substr(6);
    value = value.substr(0, value.find('&'));
    try {
        value = percentDecode(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto list = bunzip2(value);
    if (!list)
        return std::nullopt;
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        const size_t star = list->find('*', start);
        names.push_back(list->substr(start, star == std::string::npos ? std::string::npos : star - start));
        if (star == std::string::npos)
            break;
        start = star + 1;
    }
    return names;
}

void refuse(httplib::Response& res, int status, const std::string& why)
{
    res.status = status;
    res.set_content(why, "text/plain");
}

// Reads the request body through the content reader: the library's own reading of
// form bodies stops at 8 KiB, far below a real game's batch.
std::optional<std::string> readBody(const httplib::ContentReader& reader)
{
    std::string body;
    bool tooLarge = false;
    reader([&](const char* data, size_t length) {
        tooLarge = body.size() + length > kBatchBodyLimit;
        if (!tooLarge)
            body.append(data, length);
        return !tooLarge;
    });
    if (tooLarge)
        return std::nullopt;
    return body;
}

void handleBatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
{
    // The launcher sends a form-encoded body; a multipart one would need a reader of
    // its own, which a trial server does not carry.
    if (req.is_multipart_form_data()) {
        logLine("POST " + req.path + " (refused: multipart body)");
        refuse(res, 400, "Bad request: the files field must be form-encoded");
        return;
    }
    const auto body = readBody(reader);
    if (!body) {
        logLine("POST " + req.path + " (refused: body over " + std::to_string(kBatchBodyLimit) + " bytes)");
        refuse(res, 413, "Request body over " + std::to_string(kBatchBodyLimit) + " bytes");
        return;
    }
    const auto names = batchNames(*body);
    if (!names) {
        logLine("POST " + req.path + " (unreadable)");
        refuse(res, 400, "Bad request: the files field is missing or not a bzip2 list");
        return;
    }
    std::string joined;
    for (const auto& n : *names)
        joined += (joined.empty() ? "" : "*") + n;
    logLine("POST " + req.path + " " + joined);

    // download.php answers for the folder it lies in.
    const std::string folder = req.path.substr(0, req.path.size() - std::string("download.php").size());
    auto reply = std::make_shared<Reply>();
    for (const std::string& name : *names) {
        std::string relative = name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const auto file = resolve(folder + relative);
        if (!file) {
            // Nothing is sent before every name has been found, so the text stands
            // where the batch's first stream would start.
            res.set_content("Missing " + name, "text/plain");
            return;
        }
        reply->addFile(*file);
    }
    reply->faulty = takeFault(false);
    if (!replaceWhole(res, *reply))
        sendReply(res, reply);
}

int parseArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--port")
            config.port = std::stoi(value());
        else if (a == "--log")
            config.logPath = value();
        else if (a == "--threads") {
            config.threads = std::stoul(value());
            if (config.threads == 0)
                throw std::runtime_error("--threads needs at least 1");
        } else if (a == "--drop-after")
            faults.dropAfter = std::stoll(value());
        else if (a == "--stall-after")
            faults.stallAfter = std::stoll(value());
        else if (a == "--text-at")
            faults.textAt = std::stoll(value());
        else if (a == "--text")
            faults.text = value();
        else if (a == "--status")
            faults.status = std::stoi(value());
        else if (a == "--garbage")
            faults.garbage = true;
        else if (a == "--endless")
            faults.endless = true;
        else if (a == "--redirect")
            faults.redirect = value();
        else if (a == "--length-delta")
            faults.lengthDelta = std::stoll(value());
        else if (a == "--fault-times")
            faults.times = std::stoll(value());
        else if (a == "--fault-on") {
            faults.on = value();
            if (faults.on != "files" && faults.on != "manifest" && faults.on != "all")
                throw std::runtime_error("--fault-on takes files, manifest or all");
        } else if (a.size() > 1 && a[0] == '-')
            throw std::runtime_error("unknown option " + a);
        else if (config.root.empty())
            config.root = a;
        else
            throw std::runtime_error("one folder only");
    }
    if (config.root.empty())
        throw std::runtime_error("no folder given");
    return -1;
}

httplib::Server* server = nullptr;

void onSignal(int)
{
    stopping = true;
    if (server)
        server->stop();
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (const int rc = parseArguments(argc, argv); rc >= 0)
            return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "update-server: %s\n%s", e.what(), kUsage);
        return 2;
    }
    std::error_code ec;
    config.root = fs::canonical(config.root, ec);
    if (ec || !fs::is_directory(config.root)) {
        std::fprintf(stderr, "update-server: not a folder: %s\n", config.root.c_str());
        return 1;
    }

    httplib::Server svr;
    server = &svr;
    // Replies are written in blocks: Nagle's delay would only hold back their ends.
    svr.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    svr.set_keep_alive_max_count(1000);
    // A launcher writing thousands of small files on a busy disk can leave the
    // socket unread for seconds; the library's 5 s would cut its reply short. It
    // waits as long as a launcher waits for a silent server (and as common web
    // servers wait for a slow client).
    svr.set_write_timeout(60, 0);
    // A connection holds its thread for as long as it stays open (keep-alive
    // included): the library's default of a thread per core (at least 8) would
    // make the 9th client wait for the 1st to leave.
    const size_t threads = config.threads;
    svr.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // "[\\s\\S]" rather than ".", which stops at a line break: a file name may hold one.
    svr.Get("[\\s\\S]*", handleGet);
    svr.Post("(/.*)?/download\\.php", handleBatch);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    int port = config.port;
    if (port == 0)
        port = svr.bind_to_any_port("127.0.0.1");
    else if (!svr.bind_to_port("127.0.0.1", port))
        port = -1;
    if (port <= 0) {
        std::fprintf(stderr, "update-server: cannot listen on 127.0.0.1:%d\n", config.port);
        return 1;
    }
    std::printf("update-server: serving %s on http://127.0.0.1:%d/\n", config.root.c_str(), port);
    std::fflush(stdout);
    svr.listen_after_bind();
    return 0;
}
