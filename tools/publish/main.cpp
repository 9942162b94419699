// publish: turns a game folder into an update folder for the launcher.

#include "Publish.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

const char* kUsage = R"(usage: publish [options] SOURCE OUT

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

GLOB is a shell pattern matched against the path relative to SOURCE with "/"
between folders; "*" also matches "/" (so "*.cfg" matches in every folder).
Names with "*", "\", ":", control characters or invalid UTF-8 are refused.
)";

} // namespace

int main(int argc, char** argv)
{
    publish::Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "publish: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--critical")
            options.criticalPatterns.push_back(value());
        else if (a == "--once")
            options.oncePatterns.push_back(value());
        else if (a == "--self")
            options.selfPath = value();
        else if (a == "--allow-unconfigured")
            options.allowUnconfigured = true;
        else if (a == "--threads")
            options.threads = static_cast<unsigned>(std::stoul(value()));
        else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "publish: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else
            positional.push_back(a);
    }
    if (positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    options.source = positional[0];
    options.out = positional[1];
    try {
        const publish::Result result = publish::run(options);
        std::printf("published %zu files (%zu new or changed, %zu compressed)%s to %s\n", result.entries.size(),
            result.changed, result.compressed, result.hasSelf ? " and the launcher" : "", options.out.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "publish: %s\n", e.what());
        return 1;
    }
}
