/*
 * Supplies the link buttons' addresses from the LINKS resource and opens web addresses through a
 * replaceable opener. The address is checked with QUrl before it is opened, and a mutex guards the
 * opener that all callers share.
 */
#include "app/Links.h"

#include "platform/Resources.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <mutex>

namespace {

std::mutex openerMutex;
// When empty, openWebAddress uses the default browser.
AddressOpener customOpener;

void openInBrowser(const std::u16string& address)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdU16String(address), QUrl::StrictMode));
}

} // namespace

LinkAddresses linkAddresses()
{
    const auto* entry =
        platform::Resources::self().find(platform::ResourceType::RcData, std::u16string(kLinksResourceName));
    // With no resource the placeholders are used, but a resource that does not decode gives
    // all-empty addresses.
    if (!entry)
        return links::placeholders;
    return decodeLinks(entry->data).value_or(LinkAddresses{});
}

bool isWebAddress(std::u16string_view address)
{
    const QUrl url(QString::fromStdU16String(std::u16string(address)), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void openWebAddress(std::u16string_view address)
{
    if (!isWebAddress(address)) {
        return;
    }
    AddressOpener opener;
    {
        std::lock_guard lock(openerMutex);
        // The opener is copied under the lock and called outside it, so an opener may itself call
        // setAddressOpener without deadlock.
        opener = customOpener;
    }
    if (opener) {
        opener(std::u16string(address));
    } else {
        openInBrowser(std::u16string(address));
    }
}

AddressOpener setAddressOpener(AddressOpener opener)
{
    std::lock_guard lock(openerMutex);
    // After the swap, the parameter holds the previous opener, which is returned.
    std::swap(customOpener, opener);
    return opener;
}
