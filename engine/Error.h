#pragma once
// The engine's exception: an English message shown by the standard error display
// where it surfaces.

#include <stdexcept>
#include <string>

class LauncherError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
