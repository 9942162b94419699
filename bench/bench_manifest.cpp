// Parsing a 100,000-entry manifest into the ordered set, against pugixml's bare
// load of the same buffer plus reading the attributes out.

#include "engine/Manifest.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Printable ASCII paths, or with every 50th path's name accented ("Ãsset"), which
// makes the parser order all paths by the collator's own keys.
std::string makeManifest(bool accented)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
    const char* folders[] = {"data\\textures\\", "data\\sounds\\", "maps\\", "system\\", "data\\models\\ui\\"};
    char line[512];
    for (int i = 0; i < 100000; ++i) {
        // Spread the entries over folders in an order unlike the sorted one.
        const unsigned k = (static_cast<unsigned>(i) * 2654435761u) % 100000;
        std::snprintf(line, sizeof line,
            "<%s path=\"%s%s_%05u_%s.pak\" size=\"%u\" hash=\"%08x%08x%08x%08x\" timestamp=\"%016llx\" />\n",
            k % 50 == 0 ? "critical" : "normal", folders[k % 5], accented && k % 50 == 1 ? "\xc3\x83sset" : "Asset", k,
            (k % 3) ? "hd" : "Low", 4096 + k * 37, k * 2654435761u, k ^ 0xdeadbeefu, k * 40503u, ~k,
            0x41D8000000000000ull + k);
        s += line;
    }
    s += "</files>\n";
    return s;
}

const std::string& manifest(bool accented = false)
{
    static const std::string ascii = makeManifest(false);
    static const std::string other = makeManifest(true);
    return accented ? other : ascii;
}

void ParseManifestIntoSet(benchmark::State& state)
{
    const auto& text = manifest(state.range(0) != 0);
    for (auto _ : state) {
        auto set = makeFileSet();
        File self;
        parseManifest(text, set, self);
        benchmark::DoNotOptimize(set.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void PugixmlLoadAndReadOut(benchmark::State& state)
{
    const auto& text = manifest();
    for (auto _ : state) {
        pugi::xml_document doc;
        doc.load_buffer(text.data(), text.size());
        size_t sum = 0;
        for (auto n : doc.document_element().children()) {
            sum += std::strlen(n.attribute("path").value());
            sum += static_cast<size_t>(n.attribute("size").as_llong());
            sum += std::strlen(n.attribute("hash").value());
            sum += std::strlen(n.attribute("timestamp").value());
            sum += n.attribute("once") ? 1 : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(PugixmlLoadAndReadOut)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ParseManifestIntoSet)->ArgName("accented")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
