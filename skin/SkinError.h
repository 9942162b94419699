#pragma once
// The skin's exception: an English message for the application's standard error
// display.

#include <stdexcept>

class SkinError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
