// Any bytes as files.xml.sig, checked against a fixed manifest and key (the
// corpus holds that key's real signature of it), and as a manifest whose signing
// time is read. A signature file that is read writes back to the same bytes, and
// only a file with a line of the key can pass.

#include "engine/Signature.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

constexpr PublicKey kKey = {0xbd, 0x87, 0x72, 0xfa, 0x56, 0x6b, 0x1b, 0x2b, 0x64, 0x8b, 0x5e, 0x82, 0x34, 0x2c, 0xac,
    0xa8, 0xb8, 0x04, 0xb5, 0xa2, 0x61, 0x5b, 0x09, 0x21, 0x88, 0x84, 0xfc, 0x21, 0x6f, 0x20, 0xc3, 0x26};

constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files signed=\"1800000000\">\n"
    "<normal path=\"a.txt\" size=\"5\" hash=\"2c1743a391305fbf367df8e4f069f9f9\" />\n"
    "</files>\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto lines = parseSignatureFile(input);
    if (lines) {
        std::string again;
        bool ownKey = false;
        for (const SignatureLine& line : *lines) {
            again += signatureLineText(line);
            ownKey = ownKey || line.key == kKey;
        }
        if (again != input)
            __builtin_trap();
        const SignatureCheck check = checkManifestSignature(kKey, kManifest, input);
        if ((check == SignatureCheck::Valid || check == SignatureCheck::NotThisList) != ownKey)
            __builtin_trap();
    } else if (checkManifestSignature(kKey, kManifest, input) != SignatureCheck::Unreadable) {
        __builtin_trap();
    }
    if (const auto seconds = manifestSignedTime(input); seconds && *seconds < 0)
        __builtin_trap();
    return 0;
}
