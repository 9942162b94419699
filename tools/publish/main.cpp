// publish: turns a game folder into an update folder for the launcher.

#include "Publish.h"
#include "Sign.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

// Printed to stdout for --help, and to stderr with exit status 2 on a usage error.
const char* kUsage = R"(usage: publish [options] SOURCE OUT
       publish keygen KEYFILE

Writes OUT/files.xml and one OUT/<path>.bz2 per file of the game folder SOURCE.
Publishing again over an earlier OUT keeps the time stamp of every unchanged
entry and gives new and changed entries a newer one, so that clients fetch
exactly what changed.

  --critical GLOB   entries matching GLOB are always checked by their MD5
                    digest (repeatable)
  --once GLOB       entries matching GLOB only have to exist (repeatable)
  --self PATH       the launcher file inside SOURCE: published as the self
                    entry instead of an ordinary one. It must carry its
                    settings (setwright write): players' launchers replace
                    themselves with it
  --allow-unconfigured
                    publish a --self launcher that carries no settings
  --threads N       compress on N threads (default: one per processor)
  --sign KEYFILE    sign files.xml with the Ed25519 private key in KEYFILE:
                    writes OUT/files.xml.sig with it and the signing time
                    into files.xml (repeatable: one signature per key, for
                    a key change). Launchers that carry a key (setwright
                    key) install only what that key signed.

keygen writes a new Ed25519 key pair: the private key to KEYFILE (readable by
its owner only; keep it off the update server) and the public key, which
setwright puts into the launcher, to KEYFILE.pub. It never replaces a file.

GLOB is a shell pattern matched against the path relative to SOURCE with "/"
between folders; "*" also matches "/" (so "*.cfg" matches in every folder).
Names with "*", "\", ":", control characters or invalid UTF-8 are refused.

A folder holding player-bundle.txt (the lib/ of a player bundle made by
scripts/bundle.sh) is never published: players get it with the bundle. When
lib/ beside the --self launcher is such a folder, a launcher that would not
start with it is refused: players would need a new bundle.
)";

// Handles publish keygen KEYFILE, which takes exactly three arguments; anything else prints the
// usage and returns 2. A key error prints the message and returns 1, and success prints both file
// names and the key's fingerprint.
int keygen(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        const PublicKey key = publish::generateKeyPair(argv[2]);
        std::printf(
            "wrote %s (private) and %s.pub (public)\nfingerprint: %s\n", argv[2], argv[2], keyFingerprint(key).c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "publish: %s\n", e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // keygen is recognised only as the first argument; anywhere else it counts as a positional
    // argument.
    if (argc > 1 && std::strcmp(argv[1], "keygen") == 0)
        return keygen(argc, argv);
    publish::Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the following argument as the option's value, and exits with status 2 when none
        // is left.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "publish: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // Options and positional arguments may come in any order, and --help stops at once with
        // status 0.
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--critical")
            options.criticalPatterns.push_back(value());
        else if (a == "--once")
            options.oncePatterns.push_back(value());
        else if (a == "--self")
            options.selfPath = value();
        else if (a == "--sign")
            options.signingKeys.push_back(value());
        else if (a == "--allow-unconfigured")
            options.allowUnconfigured = true;
        else if (a == "--threads")
            options.threads = static_cast<unsigned>(std::stoul(value()));
        else if (a.size() > 1 && a[0] == '-') {
            // Any argument longer than one character that starts with "-" and is not a known
            // option is refused; a lone "-" counts as positional.
            std::fprintf(stderr, "publish: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else
            positional.push_back(a);
    }
    // Exactly two positional arguments, SOURCE and OUT, are required.
    if (positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    options.source = positional[0];
    options.out = positional[1];
    try {
        // PublishError and filesystem errors from run both end in the catch below, with status 1.
        const publish::Result result = publish::run(options);
        std::printf("published %zu files (%zu new or changed, %zu compressed)%s to %s\n", result.entries.size(),
            result.changed, result.compressed, result.hasSelf ? " and the launcher" : "", options.out.c_str());
        // signedAt is non-zero only when at least one key was given.
        if (result.signedAt != 0)
            std::printf("signed files.xml with %zu key(s) at %s\n", options.signingKeys.size(),
                formatSignedTime(result.signedAt).c_str());
        // Set only by an unsigned publish that found a files.xml.sig left from an earlier publish.
        if (result.removedSignature)
            std::fprintf(stderr,
                "publish: removed the earlier files.xml.sig: this files.xml is not signed, and "
                "launchers that carry a key refuse it\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "publish: %s\n", e.what());
        return 1;
    }
}
