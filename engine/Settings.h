#pragma once
// The launcher's embedded settings (RCDATA 64832, scrambled) and data.dat, the
// 8-byte file that keeps checkedUpTo between runs.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

constexpr uint32_t kSettingsResourceId = 64832;
// Plain copies of values 2 to 6 in the string table; nothing reads them.
constexpr uint32_t kSettingsCopyFirstId = 64833;

// Fixed table the settings bytes are XORed with, byte i with entry i mod 512.
extern const std::array<uint8_t, 512> settingsScrambleTable;

struct Settings
{
    std::u16string reservedText;
    std::u16string updateUrl;
    std::u16string shortcutName;
    std::u16string clientPath;
    bool noShortcut = false;
    bool reservedFlag = false;
    double checkedUpTo = 0.0;

    Settings() = default;
    // Loads and decodes the RCDATA resource `resourceId` of the running program.
    // A missing, unloadable or truncated resource shows "No settings. Please use
    // Setwright.exe" and raises LauncherError "No resource!".
    Settings(uint32_t resourceId, double checkedUpTo);
};

// The one process-wide settings record, filled once by LoadSettings.
extern Settings AppSettings;

// Reads one value at `cursor` (an index into the descrambled bytes, in 16-bit
// units) and moves the cursor past it. Returns nothing when the value runs past
// the end of the buffer.
std::optional<std::u16string> ReadText(const std::vector<uint8_t>& buffer, size_t& cursor);

// Decodes scrambled resource bytes; nothing when the six values do not fit.
std::optional<Settings> decodeSettings(const std::vector<uint8_t>& scrambled);
// Serialises and scrambles the six values (each at most 65535 units).
std::vector<uint8_t> encodeSettings(const Settings& settings);
// XORs `bytes` with the table in place; scrambling and descrambling are the same.
void scrambleSettings(std::vector<uint8_t>& bytes);

// `relative` (backslashes separate folders) inside `folder`. Joined as text, as
// the launcher's own paths are on Windows, so a leading separator or a drive in
// `relative` still names something below `folder`.
std::filesystem::path inFolder(const std::filesystem::path& folder, std::u16string_view relative);

// The launcher's folder + the folder part of clientPath + "data.dat"; backslashes
// in clientPath are folder separators.
std::filesystem::path dataDatPath(const std::filesystem::path& executable, std::u16string_view clientPath);

// Reads checkedUpTo: 0 when the file does not exist; up to 8 bytes, missing bytes
// zero. An unreadable file raises LauncherError.
double readDataDat(const std::filesystem::path& path);
// Writes the 8 bytes; raises LauncherError when the file cannot be created or written.
void writeDataDat(const std::filesystem::path& path, double checkedUpTo);

// Fills AppSettings from the resource and checkedUpTo from data.dat.
void LoadSettings();
