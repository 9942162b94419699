#pragma once
// Where the parameter of a status text goes, and how it is found again when the
// status line is shown in another language. A text that holds "%s" takes the
// parameter in its place; any other text is followed by it.

#include <string>
#include <string_view>

// The status line for `text` with `parameter`.
std::u16string withParameter(std::u16string_view text, std::u16string_view parameter);

// The parameter of `line`, which shows `text` with a parameter. A line that starts
// with the whole text (a text without "%s" is followed by its parameter) gives the
// rest; a line that matches the text around its "%s" gives what stands
// there; a line that matches neither is taken whole.
std::u16string recoverParameter(std::u16string_view text, std::u16string_view line);
