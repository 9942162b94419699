// Any bytes as the image pack's resource: a loaded pack whose images load or throw,
// or the process end the pack's loader asks for; never a read past the buffer.
//
// The loader checks the SHA-1 seal first, so most inputs are sealed here as the
// pack writer would seal them (byte 0 even), to reach the table walk and the PNG
// decoder; the others go in as they are.

#include "FuzzHost.h"
#include "platform/Resources.h"
#include "skin/PackFormat.h"
#include "skin/SkinError.h"
#include "skin/TPngPack.h"

#include <QGuiApplication>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

struct Harness
{
    FuzzHost host;
    std::filesystem::path file;

    Harness()
    {
        char pattern[] = "/tmp/fuzz-pack-XXXXXX";
        file = std::filesystem::path(mkdtemp(pattern)) / "resources";
    }
    ~Harness() { std::filesystem::remove_all(file.parent_path()); }

    void install(std::vector<uint8_t> pack)
    {
        platform::ResourceArchive archive;
        archive.put({platform::ResourceType::RcData, uint32_t{1}, std::move(pack)});
        const auto bytes = archive.serialise();
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        platform::Resources::setSource(file);
    }
};

std::vector<uint8_t> seal(std::vector<uint8_t> payload)
{
    const skin::Digest digest = skin::sha1(payload);
    skin::scramble(payload, digest);
    payload.insert(payload.end(), digest.begin(), digest.end());
    return payload;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness h;
    if (size < 1)
        return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    h.install(data[0] % 2 == 0 ? seal(std::move(bytes)) : std::move(bytes));
    try {
        TPngPack pack(uint32_t{1});
        for (const TEntry& e : pack.entries()) {
            TPngImage image;
            try {
                pack.GetImage(e.Id, image);
            } catch (const SkinError&) {
            }
        }
    } catch (const FuzzExit&) {
    }
    return 0;
}
