#pragma once
// The image pack: PNG images under 32-bit identifiers in one RCDATA resource,
// scrambled and sealed by the SHA-1 digest of their plain form (format in
// PackFormat.h). A pack that is missing, short, damaged or has a broken table ends
// the process with exit code 1 and no message: the skin cannot be shown without it.

#include "skin/TPngImage.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// One record of the pack's table.
struct TEntry
{
    int32_t Id = 0;
    uint32_t Spare = 0; // never read; our writer stores the image's length
    uint32_t Offset = 0;

    friend bool operator==(const TEntry&, const TEntry&) = default;
};

class TPngPack
{
public:
    // An empty pack (no identifier), or the pack loaded from that resource.
    explicit TPngPack(std::nullopt_t = std::nullopt) { }
    explicit TPngPack(uint32_t id);
    explicit TPngPack(std::u16string_view name);

    // Replaces the content with the pack in the RCDATA resource with that identifier
    // or name; with std::nullopt does nothing.
    void LoadFromResource(std::nullopt_t) { }
    void LoadFromResource(uint32_t id);
    void LoadFromResource(std::u16string_view name);

    // Loads image `id` into `image`. Throws SkinError "No such image!" when no record
    // carries the identifier, and SkinError when the image's data is not a valid PNG;
    // `image` keeps what it held in both cases.
    void GetImage(int32_t id, TPngImage& image) const;

    // The table as read: the last record first, the record with Offset 0 last.
    const std::vector<TEntry>& entries() const { return Entries; }
    // The plain payload, images and table.
    const std::vector<uint8_t>& payload() const { return Stream; }

private:
    void load(std::optional<std::vector<uint8_t>> resource);
    bool readTable();

    std::vector<uint8_t> Stream;
    std::vector<TEntry> Entries;
};
