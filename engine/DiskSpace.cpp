/*
 * Works out how many bytes an update adds to the disk and builds the text shown when they do not
 * fit. bytesToWrite rounds each entry's size and its current local file's size up to whole blocks
 * and adds only the growth. diskSpaceText states both amounts through sizeText and names the
 * folder.
 */
#include "engine/DiskSpace.h"

#include "engine/TransferFile.h"
#include "platform/Text.h"

#include <cstdio>
#include <system_error>

namespace {

// A block of 0 or 1 leaves the count as it is; otherwise 5000 bytes with 4096-byte blocks gives
// (5000 + 4095) / 4096 * 4096 = 8192.
uint64_t roundUp(uint64_t bytes, uint64_t block)
{
    return block <= 1 ? bytes : (bytes + block - 1) / block * block;
}

// Decimal units (1 KB = 1000 bytes), then the exact count: 1500000 gives "1.5 MB (1500000 bytes)".
std::string sizeText(uint64_t bytes)
{
    char text[96];
    if (bytes < 1000000)
        std::snprintf(text, sizeof text, "%.1f KB", double(bytes) * 1e-3);
    else if (bytes < 1000000000)
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) * 1e-6);
    else
        std::snprintf(text, sizeof text, "%.2f GB", double(bytes) * 1e-9);
    return std::string(text) + " (" + std::to_string(bytes) + " bytes)";
}

} // namespace

uint64_t bytesToWrite(const std::vector<File>& list, uint64_t blockSize)
{
    uint64_t total = 0;
    for (const File& f : list) {
        // Entries without a positive size or without a path add nothing.
        if (f.size <= 0 || f.path.empty())
            continue;
        std::error_code ec;
        const std::filesystem::path local(localPath(f.path));
        // The file is written in place: its old blocks are freed first.
        const uint64_t held = std::filesystem::is_regular_file(local, ec) ? std::filesystem::file_size(local, ec) : 0;
        const uint64_t want = roundUp(uint64_t(f.size), blockSize);
        // Any error from the type check or the size query counts the file as holding nothing, so
        // its whole rounded size is needed.
        const uint64_t have = ec ? 0 : roundUp(held, blockSize);
        // An entry that shrinks adds zero; what it frees is not set against other entries.
        total += want > have ? want - have : 0;
    }
    return total;
}

std::u16string diskSpaceText(uint64_t needed, uint64_t free, const std::filesystem::path& folder)
{
    const std::string text = "The update needs " + sizeText(needed) + " more on the disk, but only " + sizeText(free)
        + " are free.\nFree some space and start the launcher again.\n\nGame folder: " + folder.string();
    return platform::utf8ToUtf16(text);
}
