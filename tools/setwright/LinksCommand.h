#pragma once
// setwright's link addresses: the "links" command and their part of "show".

#include "platform/Resources.h"

#include <ostream>
#include <string>
#include <vector>

// setwright links LAUNCHER [--website URL] [--sign-up URL] [--sign-in URL]
// [--chat URL] [--clear]: sets the given addresses, keeping the others.
int writeLinks(const std::vector<std::string>& args);

// The "link ..." lines of `setwright show`.
void showLinks(const platform::ResourceArchive& archive, std::ostream& out);

extern const char* const kLinksUsage;
