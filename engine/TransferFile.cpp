#include "engine/TransferFile.h"

#include "engine/Error.h"
#include "engine/SystemError.h"

void writeWholeFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode)
{
    OutputFile file;
    int error = 0;
    if (!file.create(path.string(), error, mode))
        throw LauncherError("Cannot create file \"" + path.string() + "\". " + systemErrorText(error));
    if (file.write(bytes.data(), bytes.size(), error) != bytes.size())
        throw LauncherError("Cannot write file \"" + path.string() + "\". " + systemErrorText(error));
}
