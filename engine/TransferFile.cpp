#include "engine/TransferFile.h"

#include "engine/Error.h"
#include "engine/SystemError.h"

namespace {

[[noreturn]] void failWrite(const std::filesystem::path& path, int error)
{
    throw LauncherError("Cannot write file \"" + path.string() + "\". " + systemErrorText(error));
}

} // namespace

void writeWholeFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode)
{
    // Written beside the file and renamed over it, so that a process killed while
    // writing leaves the old file or the new one, never a cut one. A folder that
    // takes no new file still lets an existing file be rewritten in place.
    std::filesystem::path written = path;
    written += ".tmp";
    OutputFile file;
    int error = 0;
    const bool beside = file.create(written.string(), error, mode);
    if (!beside && !file.create(path.string(), error, mode))
        throw LauncherError("Cannot create file \"" + path.string() + "\". " + systemErrorText(error));
    const bool complete = file.write(bytes.data(), bytes.size(), error) == bytes.size();
    file.close();
    if (!beside) {
        if (!complete)
            failWrite(path, error);
        return;
    }
    std::error_code renamed;
    if (complete)
        std::filesystem::rename(written, path, renamed);
    if (!complete || renamed) {
        std::error_code ignored;
        std::filesystem::remove(written, ignored);
        failWrite(path, complete ? renamed.value() : error);
    }
}
