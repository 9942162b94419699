// setwright: writes the launcher's settings into a built launcher, and prints
// them back.

#include "LinksCommand.h"
#include "Sign.h"

#include "engine/Settings.h"
#include "engine/Signature.h"
#include "platform/Resources.h"
#include "platform/Text.h"

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

using platform::ResourceArchive;
using platform::ResourceType;

namespace {

const char* kUsage = R"(usage: setwright write LAUNCHER --url URL [options]
       setwright links LAUNCHER [--website URL] [--sign-up URL] [--sign-in URL] [--chat URL] [--clear]
       setwright show LAUNCHER
       setwright key LAUNCHER PUBLIC_KEY_FILE | --remove

write   stores the settings in LAUNCHER, replacing earlier ones:
  --url URL            update folder address: http:// or https://, ending in "/"
  --client PATH        game client, relative to the launcher, backslashes
                       between folders (default: system\client)
  --shortcut NAME      desktop shortcut name; empty for none (default: empty)
  --no-shortcut        make no desktop shortcut at start
  --reserved-text T    the reserved text value (default: empty)
  --reserved-flag      set the reserved flag
  --force              write an address that is not http(s) or lacks the "/"
show    prints the settings and the link addresses stored in LAUNCHER, and the
        fingerprint of its publisher key when it carries one
key     stores the publisher's Ed25519 public key (the .pub file of publish
        keygen) in LAUNCHER, beside the settings: from then on it installs only
        updates signed with that key (publish --sign). --remove takes it out.
)";

bool isUsableAddress(const std::string& url)
{
    // rfind from position 0 tests only for a prefix.
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    return web && url.size() > 8 && url.back() == '/';
}

int write(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        throw std::runtime_error("write needs the launcher's path; see setwright --help");
    // Only clientPath gets a tool default here; every other field keeps the Settings default until
    // an option sets it.
    Settings s;
    s.clientPath = u"system\\client";
    bool force = false;
    bool haveUrl = false;
    for (size_t i = 2; i < args.size(); ++i) {
        const auto& a = args[i];
        // Advances i past the value, so the loop does not read that value as an option. An option
        // with nothing after it throws.
        const auto value = [&]() -> std::u16string {
            if (i + 1 >= args.size())
                throw std::runtime_error(a + " needs a value");
            return platform::utf8ToUtf16(args[++i]);
        };
        // A repeated option keeps its last value.
        if (a == "--url") {
            s.updateUrl = value();
            haveUrl = true;
        } else if (a == "--client")
            s.clientPath = value();
        else if (a == "--shortcut")
            s.shortcutName = value();
        else if (a == "--reserved-text")
            s.reservedText = value();
        else if (a == "--no-shortcut")
            s.noShortcut = true;
        else if (a == "--reserved-flag")
            s.reservedFlag = true;
        else if (a == "--force")
            force = true;
        else
            throw std::runtime_error("unknown option " + a + "; see setwright --help");
    }
    // --force relaxes only the address form; a missing --url is always an error.
    if (!haveUrl)
        throw std::runtime_error("--url is required");
    if (!force && !isUsableAddress(platform::utf16ToUtf8(s.updateUrl)))
        throw std::runtime_error("the update address must start with http:// or https:// and end with \"/\" (use "
                                 "--force to write it anyway)");

    // Options are checked before the launcher is read, so option errors are reported first and the
    // file is written only when all of them pass.
    auto archive = ResourceArchive::read(args[1]);
    archive.put({ResourceType::RcData, kSettingsResourceId, encodeSettings(s)});
    // A second copy of the settings as String entries at consecutive ids from
    // kSettingsCopyFirstId. The order is: update address, shortcut name, noShortcut and
    // reservedFlag as "1" or "0", then client path. So the client path lands at
    // kSettingsCopyFirstId + 4. reservedText has no copy.
    const std::u16string copies[] = {
        s.updateUrl, s.shortcutName, s.noShortcut ? u"1" : u"0", s.reservedFlag ? u"1" : u"0", s.clientPath};
    for (uint32_t k = 0; k < std::size(copies); ++k)
        archive.put({ResourceType::String, kSettingsCopyFirstId + k, platform::utf16ToLe(copies[k])});
    archive.writeTo(args[1]);
    return 0;
}

void showPublisherKey(const platform::ResourceArchive& archive)
{
    const auto* entry = archive.find(ResourceType::RcData, std::u16string(kPublisherKeyResource));
    if (!entry)
        return;
    // A key that PublisherKey cannot produce prints as "damaged" instead of ending show.
    const auto key = PublisherKey{entry->data}.key();
    std::cout << "publisherKey: " << (key ? "SHA256 " + keyFingerprint(*key) : std::string("damaged")) << '\n';
}

int key(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        throw std::runtime_error(
            "key needs the launcher's path and a public key file or --remove; see setwright --help");
    auto archive = ResourceArchive::read(args[1]);
    const std::u16string name(kPublisherKeyResource);
    // Removing from a launcher with no key is an error, and the file is left unwritten.
    if (args[2] == "--remove") {
        if (!archive.remove(ResourceType::RcData, name))
            throw std::runtime_error(args[1] + " carries no publisher key");
        archive.writeTo(args[1]);
        return 0;
    }
    const PublicKey key = publish::readPublicKeyFile(args[2]);
    // The raw key bytes are stored, replacing any earlier key; the fingerprint is printed only
    // after writeTo returns.
    archive.put({ResourceType::RcData, name, std::vector<uint8_t>(key.begin(), key.end())});
    archive.writeTo(args[1]);
    std::cout << "publisherKey: SHA256 " << keyFingerprint(key) << '\n';
    return 0;
}

int show(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw std::runtime_error("show needs the launcher's path; see setwright --help");
    const auto archive = ResourceArchive::read(args[1]);
    // Settings are required; without them show fails before printing the key or the links.
    const auto* entry = archive.find(ResourceType::RcData, kSettingsResourceId);
    if (!entry)
        throw std::runtime_error("no settings in " + args[1]);
    // decodeSettings yields no value for data it cannot read.
    const auto s = decodeSettings(entry->data);
    if (!s)
        throw std::runtime_error("the settings in " + args[1] + " are damaged");
    const auto text = [](const std::u16string& t) { return platform::utf16ToUtf8(t); };
    std::cout << "reservedText: " << text(s->reservedText) << '\n'
              << "updateUrl: " << text(s->updateUrl) << '\n'
              << "shortcutName: " << text(s->shortcutName) << '\n'
              << "noShortcut: " << (s->noShortcut ? "true" : "false") << '\n'
              << "reservedFlag: " << (s->reservedFlag ? "true" : "false") << '\n'
              << "clientPath: " << text(s->clientPath) << '\n';
    showPublisherKey(archive);
    showLinks(archive, std::cout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty() || args[0] == "--help" || args[0] == "-h") {
            // The help text joins both usages; no arguments exits with 2, an explicit help request
            // with 0.
            std::cout << kUsage << kLinksUsage;
            return args.empty() ? 2 : 0;
        }
        if (args[0] == "write")
            return write(args);
        if (args[0] == "show")
            return show(args);
        if (args[0] == "key")
            return key(args);
        if (args[0] == "links")
            return writeLinks(args);
        throw std::runtime_error("unknown command '" + args[0] + "'; see setwright --help");
    } catch (const std::exception& e) {
        // Every failure, including unknown commands and argument errors, ends with status 1 and
        // one line on stderr.
        std::cerr << "setwright: " << e.what() << '\n';
        return 1;
    }
}
