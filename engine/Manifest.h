#pragma once
// The update server's manifest, files.xml: parsed into the path-ordered manifest
// set and the launcher's own entry.

#include "engine/File.h"

#include <string_view>

// Parses `manifest` into `set` (cleared first) and `self` (a default File when the
// document has no leading self element). Returns false after showing the reason in
// a message box for a document that is not well-formed or contains a timestamp
// element; raises LauncherError for an invalid hash, timestamp or path.
bool parseManifest(std::string_view manifest, FileSet& set, File& self);

// True when `path` names a file inside the game folder: relative, no drive or
// colon, no leading separator, no empty or ".." component, no NUL.
bool isSafeRelativePath(std::u16string_view path);
