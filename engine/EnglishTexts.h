#pragma once
// The English texts of the launcher's string table (resources/strings.txt), for
// hosts without a language list of their own: launcher-cli and the tests.

#include "engine/UiPort.h"

class EnglishTexts : public TextsPort
{
public:
    std::u16string Strings(int index) const override;
};
