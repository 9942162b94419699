#pragma once
// How the engine names a system error (errno): in a box's caption, and after a
// file's name in an error message.

#include <string>

// The error number in decimal: the caption of a box about a path that failed.
std::u16string errorCaption(int error);

// The system's text for the error, e.g. "Permission denied".
std::string systemErrorText(int error);
