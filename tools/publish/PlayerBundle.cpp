/*
 * Decides whether a launcher executable would start with the player bundle in the lib/ folder
 * beside it. readBundle reads every ELF file under lib/ into a Bundle. The files directly in lib/
 * count as the libraries it offers. The libraries and symbol versions any of its files need from
 * outside count as what players' systems already provide. bundleMismatches compares the launcher's
 * ElfDeps with that Bundle through searchesLib, its needed list and checkVersions, and collects
 * every reason. checkLauncherAgainstBundle joins those reasons into one PublishError.
 */
#include "PlayerBundle.h"

#include "Publish.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace publish {

namespace {

// What the bundle offers and what it already expects from the players' systems.
struct Bundle
{
    std::map<std::string, ElfDeps> libraries; // by file name: what the loader finds in lib/
    std::set<std::string> systemLibraries;    // needed by the bundle, not in it
    // Versions that bundle files need from each system library, by library name.
    std::map<std::string, std::set<std::string>> systemVersions;
    uint16_t machine = 0;
};

Bundle readBundle(const fs::path& lib)
{
    Bundle bundle;
    std::vector<ElfDeps> files;
    // Files in subfolders such as plugins count toward what the bundle needs. Only depth-0 files
    // become libraries, since the accepted search path names lib/ itself.
    for (auto it = fs::recursive_directory_iterator(lib); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file() || !isElf(it->path()))
            continue;
        files.push_back(readElfDeps(it->path()));
        if (it.depth() == 0)
            bundle.libraries.emplace(it->path().filename().string(), files.back());
    }
    // A second pass is needed because a needed name can be judged inside or outside the bundle
    // only once every depth-0 file is known. machine ends as the last file's value.
    for (const ElfDeps& f : files) {
        bundle.machine = f.machine;
        for (const std::string& name : f.needed)
            if (!bundle.libraries.count(name))
                bundle.systemLibraries.insert(name);
        for (const auto& [name, versions] : f.versionsNeeded)
            if (!bundle.libraries.count(name))
                bundle.systemVersions[name].insert(versions.begin(), versions.end());
    }
    return bundle;
}

// "GLIBC_2.34" -> {"GLIBC", {2, 34}}; a name without a number has no numbers.
struct VersionName
{
    std::string prefix;
    std::vector<unsigned long> numbers;
};

VersionName splitVersion(const std::string& name)
{
    // The number follows the last underscore: "GLIBCXX_3.4.29" gives {"GLIBCXX", {3, 4, 29}}.
    // Names such as "GLIBC_PRIVATE" or "X_2..3" keep their whole name and get no numbers.
    const size_t underscore = name.rfind('_');
    if (underscore == std::string::npos || underscore + 1 >= name.size()
        || !std::isdigit(static_cast<unsigned char>(name[underscore + 1])))
        return {name, {}};
    VersionName v{name.substr(0, underscore), {}};
    std::istringstream in(name.substr(underscore + 1));
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    for (std::string part; std::getline(in, part, '.');) {
        if (part.empty() || !std::all_of(part.begin(), part.end(), isDigit))
            return {name, {}};
        v.numbers.push_back(std::stoul(part));
    }
    return v;
}

// A system library that the bundle needs at version `have` also offers every
// older version of the same series.
bool covers(const std::set<std::string>& have, const std::string& wanted)
{
    if (have.count(wanted))
        return true;
    // Number lists compare lexicographically. Having GLIBC_2.34 covers GLIBC_2.17, since {2, 34}
    // >= {2, 17}, but it does not cover GLIBC_2.35. A wanted name without numbers needs an exact
    // match.
    const VersionName w = splitVersion(wanted);
    if (w.numbers.empty())
        return false;
    return std::any_of(have.begin(), have.end(), [&](const std::string& h) {
        const VersionName v = splitVersion(h);
        return v.prefix == w.prefix && !v.numbers.empty() && v.numbers >= w.numbers;
    });
}

// Names the newest version of the wanted series that the bundle already needs, for the error
// message, or "none".
std::string highest(const std::set<std::string>& have, const std::string& wanted)
{
    const std::string prefix = splitVersion(wanted).prefix;
    std::string best;
    for (const std::string& h : have)
        if (splitVersion(h).prefix == prefix && (best.empty() || splitVersion(h).numbers > splitVersion(best).numbers))
            best = h;
    return best.empty() ? "none" : best;
}

bool searchesLib(const ElfDeps& launcher)
{
    // The loader ignores DT_RPATH when DT_RUNPATH is present, and DT_RUNPATH does
    // not reach the libraries' own dependencies.
    if (!launcher.runpath.empty())
        return false;
    std::istringstream in(launcher.rpath);
    // Only these three spellings of an entry, split at ':', count; an empty DT_RPATH gives false.
    for (std::string dir; std::getline(in, dir, ':');)
        if (dir == "$ORIGIN/lib" || dir == "${ORIGIN}/lib" || dir == "$ORIGIN/lib/")
            return true;
    return false;
}

void checkVersions(const ElfDeps& launcher, const Bundle& bundle, std::vector<std::string>& why)
{
    for (const auto& [name, versions] : launcher.versionsNeeded) {
        const auto library = bundle.libraries.find(name);
        for (const std::string& v : versions) {
            // A bundled library must define each version outright, and a system library must cover
            // it by the rule in covers. A library in neither place adds no reason here.
            if (library != bundle.libraries.end()) {
                if (!library->second.versionsDefined.count(v))
                    why.push_back(
                        "it needs " + v + " of " + name + ", which the bundle's " + name + " does not define");
            } else if (bundle.systemLibraries.count(name)) {
                const auto system = bundle.systemVersions.find(name);
                // Used when bundle files need the library but no versions of it, so no numbered
                // version is covered and highest reports "none".
                const std::set<std::string> none;
                const auto& have = system == bundle.systemVersions.end() ? none : system->second;
                if (!covers(have, v))
                    why.push_back("it needs " + v + " of " + name
                        + " from the players' systems, newer than the bundle needs (" + highest(have, v) + ")");
            }
        }
    }
}

} // namespace

bool isPlayerBundleLib(const fs::path& dir)
{
    // The error_code overload makes a missing or unreadable folder count as no bundle instead of
    // throwing.
    std::error_code ec;
    return fs::is_regular_file(dir / kPlayerBundleMarker, ec);
}

bool isPartOfPlayerBundle(const fs::path& entry)
{
    std::error_code ec;
    if (fs::is_directory(entry, ec))
        return isPlayerBundleLib(entry);
    // A file belongs to the bundle only as the qt.conf beside a bundle lib/.
    return entry.filename() == "qt.conf" && isPlayerBundleLib(entry.parent_path() / "lib");
}

std::vector<std::string> bundleMismatches(const ElfDeps& launcher, const fs::path& lib)
{
    const Bundle bundle = readBundle(lib);
    std::vector<std::string> why;
    // Machines are compared only when libraries are present, since an empty bundle's machine stays
    // 0.
    if (bundle.libraries.empty())
        why.push_back("the bundle holds no libraries");
    else if (launcher.machine != bundle.machine)
        why.push_back("it is built for another processor than the bundle");
    if (!searchesLib(launcher))
        why.push_back("it does not look for its libraries in lib/ beside it (it needs the DT_RPATH $ORIGIN/lib "
                      "and no DT_RUNPATH, as this project's build links it)");
    for (const std::string& name : launcher.needed)
        if (!bundle.libraries.count(name) && !bundle.systemLibraries.count(name))
            why.push_back(
                "it needs " + name + ", which the bundle neither carries nor expects from the players' systems");
    checkVersions(launcher, bundle, why);
    return why;
}

void checkLauncherAgainstBundle(const fs::path& launcher)
{
    const fs::path lib = launcher.parent_path() / "lib";
    if (!isPlayerBundleLib(lib))
        return;
    std::vector<std::string> why;
    // An ElfError from the launcher or from any bundle file becomes a reason, so the message still
    // tells players they need a new bundle.
    try {
        why = bundleMismatches(readElfDeps(launcher), lib);
    } catch (const ElfError& e) {
        why.push_back(e.what());
    }
    if (why.empty())
        return;
    std::string text = "the launcher " + launcher.string() + " does not start with the player bundle in " + lib.string()
        + ", which players keep (updates never replace it):";
    for (const std::string& w : why)
        text += "\n  - " + w;
    text += "\nPlayers need a new bundle: make one from this build with scripts/bundle.sh, hand it to the players, "
            "and put its lib/ beside the launcher before publishing.";
    throw PublishError(text);
}

} // namespace publish
