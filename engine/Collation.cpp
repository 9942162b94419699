#include "engine/Collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>
#include <stdexcept>

namespace {

// Secondary strength: letters and accents count, letter case does not. A collator
// is safe to share between threads for comparisons once it is set up.
const icu::Collator& collator()
{
    static const std::unique_ptr<icu::Collator> instance = [] {
        // The C/POSIX locale maps to a collation that orders by code point, with
        // capitals apart from small letters; the root collation stands in for it.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()) == "en_US_POSIX")
            locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !c) {
            status = U_ZERO_ERROR;
            c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (U_FAILURE(status) || !c)
            throw std::runtime_error("no collator for the default locale");
        c->setStrength(icu::Collator::SECONDARY);
        return c;
    }();
    return *instance;
}

} // namespace

int comparePaths(std::u16string_view a, std::u16string_view b)
{
    UErrorCode status = U_ZERO_ERROR;
    return collator().compare(
        a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), status);
}

std::string pathSortKey(std::u16string_view path)
{
    const auto& c = collator();
    const auto length = static_cast<int32_t>(path.size());
    std::string key(static_cast<size_t>(length) * 3 + 16, '\0');
    auto size =
        c.getSortKey(path.data(), length, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (size > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(size));
        size = c.getSortKey(path.data(), length, reinterpret_cast<uint8_t*>(key.data()), size);
    }
    key.resize(size > 0 ? static_cast<size_t>(size) - 1 : 0); // drop the terminating zero
    return key;
}
