// TLS against a loopback HTTPS server (openssl s_server) with certificates made
// at test time: a certificate the system does not trust, one for another host and
// an expired one are each refused before a byte of the manifest is used; with the
// check that the certificate fails switched off in the settings, the same server
// is reached, which shows that the refusal came from that check.

#include "engine/DownloaderThread.h"
#include "engine/support/UiRecorder.h"
#include "support/Run.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace {

void openssl(const std::vector<std::string>& args, const fs::path& folder)
{
    std::vector<std::string> argv = {"/usr/bin/openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = runProgram(argv, folder.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// A key and a self-signed certificate named `name`.pem: for 127.0.0.1, or for
// another host, valid from now for a day or already expired.
void makeCertificate(const fs::path& folder, const std::string& name, const std::string& altName, bool expired)
{
    const std::string key = name + ".key", csr = name + ".csr", pem = name + ".pem";
    openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-subj", "/CN=" + name, "-addext",
                "subjectAltName=" + altName, "-out", csr},
        folder);
    openssl({"x509", "-req", "-in", csr, "-signkey", key, "-days", expired ? "-1" : "1", "-copy_extensions", "copy",
                "-out", pem},
        folder);
}

// s_server runs in `folder` (it serves the files there) and logs to `log`.
StartOptions serverStreams(const fs::path& folder, const fs::path& log)
{
    StartOptions options;
    options.workingDir = folder;
    options.input = "/dev/null";
    options.output = options.error = log;
    return options;
}

// openssl s_server answering GET requests with the files of `folder` on a free
// loopback port.
class HttpsServer
{
public:
    HttpsServer(const fs::path& folder, const fs::path& cert, const fs::path& key)
        : log_(folder / "s_server.log"),
          process_({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert.string(), "-key",
                       key.string(), "-WWW"},
              serverStreams(folder, log_))
    {
        const std::regex accept("ACCEPT 127\\.0\\.0\\.1:([0-9]+)");
        for (int i = 0; i < 500 && port_ == 0; ++i) {
            const std::string text = readFile(log_);
            std::smatch m;
            if (std::regex_search(text, m, accept))
                port_ = std::stoi(m[1]);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (port_ == 0)
            throw std::runtime_error("openssl s_server did not start");
    }
    std::u16string url() const
    {
        const std::string u = "https://127.0.0.1:" + std::to_string(port_) + "/";
        return std::u16string(u.begin(), u.end());
    }

private:
    fs::path log_;
    ChildProcess process_;
    int port_ = 0;
};

struct TlsOutcome
{
    int tag = 0;
    std::vector<RecordedBox> boxes;
    UpdateOutcome engine;
};

// One update run of the engine against `url` with the given TLS switches.
TlsOutcome runWith(const std::u16string& url, const fs::path& game, bool skipPeerCheck, bool skipHostCheck)
{
    TestHost host;
    PumpedMainThread mainThread;
    RecordingWindow window;
    WorkingDirectory cwd(game);
    DownloadSettings settings(url, u"system\\client", false, &window.statusLabel, &window.downloadLabel,
        &window.speedLabel, &window.fileBar, &window.totalBar, &window.startButton, &window.checkButton, &window.texts,
        skipPeerCheck, skipHostCheck);
    auto thread = std::make_unique<TDownloaderThread>(true, settings, &window.taskbar, &window.checkedUpTo);
    thread->launcherFolder = game;
    thread->Start();
    EXPECT_TRUE(mainThread.pumpUntil([&] { return thread->Finished(); }));
    thread->WaitFor();
    return {window.statusLabel.Tag(), host.boxes(), thread->outcome};
}

struct TlsRow
{
    const char* what;
    const char* certificate;
    bool skipPeerCheck;
    bool skipHostCheck;
    bool reached;
};

const std::array<TlsRow, 8> rows = {{
    {"self-signed certificate", "self", false, false, false},
    {"self-signed certificate, peer check off", "self", true, false, true},
    {"certificate for another host name", "otherhost", false, false, false},
    {"certificate for another host name, peer check off (the host is still checked)", "otherhost", true, false, false},
    {"certificate for another host name, both checks off", "otherhost", true, true, true},
    {"expired certificate", "expired", false, false, false},
    {"expired certificate, peer check off", "expired", true, false, true},
    {"expired certificate, host check off (the peer is still checked)", "expired", false, true, false},
}};

TEST(Tls, CertificatesThatFailAreRefusedAndNothingIsWritten)
{
    TempDir dir;
    const fs::path site = dir / "site";
    fs::create_directories(site);
    makeCertificate(dir.path(), "self", "IP:127.0.0.1", false);
    makeCertificate(dir.path(), "otherhost", "DNS:update.invalid", false);
    makeCertificate(dir.path(), "expired", "IP:127.0.0.1", true);
    // A manifest that, once read, makes a good run that needs nothing.
    std::ofstream(site / "files.xml") << "<files></files>\n";

    for (const TlsRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = row.certificate;
        HttpsServer server(site, dir / (name + ".pem"), dir / (name + ".key"));
        TempDir game;
        const TlsOutcome o = runWith(server.url(), game.path(), row.skipPeerCheck, row.skipHostCheck);
        if (row.reached) {
            EXPECT_EQ(o.tag, textUpToDate);
            EXPECT_TRUE(o.boxes.empty());
            EXPECT_EQ(o.engine.result, UpdateOutcome::Result::upToDate);
        } else {
            EXPECT_EQ(o.tag, textCouldNotUpdate);
            ASSERT_EQ(o.boxes.size(), 1u);
            EXPECT_EQ(o.boxes[0].caption, u"Unable to download...");
            EXPECT_EQ(o.engine.result, UpdateOutcome::Result::failed);
            EXPECT_FALSE(o.engine.requestFailure.empty()); // libcurl's words for the refusal
            EXPECT_TRUE(fs::is_empty(game.path())) << "a refused transfer wrote into the game folder";
        }
    }
}

} // namespace
