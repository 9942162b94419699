// restool: lists, adds, extracts and removes the resources appended to a built
// executable.

#include "PictureCheck.h"
#include "StringTable.h"

#include "platform/Resources.h"
#include "platform/Text.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using platform::ResourceArchive;
using platform::ResourceEntry;
using platform::ResourceName;
using platform::ResourceType;

namespace {

const char* kUsage = R"(usage: restool COMMAND FILE [ARGS]

Commands:
  list FILE                        list the resources of FILE
  add FILE TYPE NAME SOURCE        add or replace a resource with the bytes of SOURCE
  extract FILE TYPE NAME OUT       write a resource's bytes to OUT
  remove FILE TYPE NAME            remove a resource
  strings FILE TABLE               add or replace the string-table entries of TABLE
                                   (lines "ID<TAB>TEXT", UTF-8, \n and \\ escapes)

TYPE is rcdata, string or font. NAME is an integer identifier or a name (names
compare without case). A string resource's SOURCE is UTF-8 text. A PNG picture that replaces one
must have its size: the window shows it at its control's size.
)";

// Only these three lower-case spellings are accepted; "RCDATA" is an error.
ResourceType parseType(const std::string& text)
{
    if (text == "rcdata")
        return ResourceType::RcData;
    if (text == "string")
        return ResourceType::String;
    if (text == "font")
        return ResourceType::Font;
    throw std::runtime_error("unknown resource type '" + text + "' (rcdata, string or font)");
}

// A text that parses wholly as a uint32 becomes a numeric id: "42" is id 42, while "42a", "-1" and
// "4294967296" fail the parse and become names. Empty text also fails the parse and is then
// refused.
ResourceName parseName(const std::string& text)
{
    uint32_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec == std::errc{} && end == text.data() + text.size())
        return id;
    if (text.empty())
        throw std::runtime_error("empty resource name");
    return platform::utf8ToUtf16(text);
}

std::string typeName(ResourceType type)
{
    switch (type) {
    case ResourceType::RcData: return "rcdata";
    case ResourceType::String: return "string";
    case ResourceType::Font: return "font";
    }
    // Reached only for a value outside the three cases; it prints the value's number.
    return std::to_string(static_cast<int>(type));
}

std::string nameText(const ResourceName& name)
{
    // Alternative 0 is the numeric id, alternative 1 the UTF-16 name.
    return name.index() == 0 ? std::to_string(std::get<0>(name)) : platform::utf16ToUtf8(std::get<1>(name));
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // The extra parentheses keep this a variable rather than a function declaration.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int list(const std::string& file)
{
    const auto archive = ResourceArchive::read(file);
    for (const auto& e : archive.entries()) {
        // One tab-separated line per entry: type, name, data size in bytes, and for string entries
        // the decoded text.
        std::cout << typeName(e.type) << '\t' << nameText(e.name) << '\t' << e.data.size();
        if (e.type == ResourceType::String)
            std::cout << '\t' << platform::utf16ToUtf8(platform::utf16FromLe(e.data));
        std::cout << '\n';
    }
    return 0;
}

int run(const std::vector<std::string>& args)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cout << kUsage;
        // No arguments exits with 2 after the usage; an explicit help request exits with 0.
        return args.empty() ? 2 : 0;
    }
    const auto need = [&](size_t n) {
        if (args.size() != n)
            throw std::runtime_error("wrong number of arguments for '" + args[0] + "'; see restool --help");
    };
    const std::string& command = args[0];
    if (command == "list") {
        need(2);
        return list(args[1]);
    }
    // Every command but list reads the archive before its argument count is checked. args.at(1)
    // throws std::out_of_range when only the command is given, and main reports it.
    auto archive = ResourceArchive::read(args.at(1));
    if (command == "add") {
        need(5);
        const auto type = parseType(args[2]);
        auto bytes = readBytes(args[4]);
        if (type == ResourceType::String)
            bytes = platform::utf16ToLe(platform::utf8ToUtf16(std::string(bytes.begin(), bytes.end())));
        // The size check runs only when an entry of this type and name exists, and
        // pictureReplacementError passes anything whose old data is not a PNG.
        if (const auto* old = archive.find(type, parseName(args[3])))
            if (const std::string error = pictureReplacementError(old->data, bytes); !error.empty())
                throw std::runtime_error(args[3] + ": " + error);
        archive.put({type, parseName(args[3]), std::move(bytes)});
    } else if (command == "strings") {
        need(3);
        for (auto& e : readStringTable(args[2]))
            archive.put(std::move(e));
    } else if (command == "remove") {
        need(4);
        if (!archive.remove(parseType(args[2]), parseName(args[3])))
            throw std::runtime_error("no such resource");
    } else if (command == "extract") {
        need(5);
        const auto* e = archive.find(parseType(args[2]), parseName(args[3]));
        if (!e)
            throw std::runtime_error("no such resource");
        // extract returns from here, so the archive itself is never rewritten.
        std::ofstream out(args[4], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(e->data.data()), static_cast<std::streamsize>(e->data.size()));
        // Status 1 when the output could not be opened or written.
        return out.flush() ? 0 : 1;
    } else {
        throw std::runtime_error("unknown command '" + command + "'; see restool --help");
    }
    // add, strings and remove all end here; any earlier throw leaves the file as it was.
    archive.writeTo(args[1]);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // argv[0] is dropped, so args[0] is the command.
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "restool: " << e.what() << '\n';
        return 1;
    }
}
