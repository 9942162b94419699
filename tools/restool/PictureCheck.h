#pragma once
// restool's check when a picture replaces another: the window shows a stored
// picture at its control's size, so a picture of another size is refused.

#include <cstdint>
#include <string>
#include <vector>

// An error text when both are PNG pictures of different sizes; empty otherwise.
std::string pictureReplacementError(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);
