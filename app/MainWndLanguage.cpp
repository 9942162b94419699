// Languages and the fonts they name. The string table holds one block of texts per
// language at bases 0, 100, 200, ...: entry B names the block's font ("resource
// name|face name"), entries B + 1 onward are its texts up to the first empty one.

#include "app/Fonts.h"
#include "app/MainWnd.h"
#include "engine/StatusText.h"

#include "platform/Host.h"
#include "platform/Resources.h"
#include "skin/PngStream.h"
#include "skin/SkinError.h"

#include <QByteArray>

#include <algorithm>
#include <span>

namespace {

constexpr int kLanguageStep = 100;
constexpr int kFileProgressText = 11;
constexpr int kTotalProgressText = 12;

// Ends the program when the language's font cannot be registered.
[[noreturn]] void fontFailure(std::u16string_view step)
{
    platform::messageBox(u"Failure", step, platform::MessageIcon::Error);
    platform::exitProcess(1);
}

std::u16string beforeBar(const std::u16string& entry)
{
    const auto bar = entry.find(u'|');
    return bar == std::u16string::npos ? std::u16string() : entry.substr(0, bar);
}

std::u16string afterBar(const std::u16string& entry)
{
    const auto bar = entry.find(u'|');
    return bar == std::u16string::npos ? entry : entry.substr(bar + 1);
}

} // namespace

void TMainForm::LoadFontResource(std::u16string_view name)
{
    const auto data = name.empty() ? std::nullopt : platform::Resources::rcdata(name);
    if (!data) {
        fontFailure(u"FindResource");
    }
    if (data->empty()) {
        fontFailure(u"LoadResource");
    }
    if (!registerFont(QByteArray(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size())))) {
        fontFailure(u"AddFontMemResourceEx");
    }
}

void TMainForm::RegisterLanguageFonts()
{
    for (uint32_t base = 0;; base += kLanguageStep) {
        const auto entry = platform::Resources::string(base);
        if (!entry || entry->empty()) {
            return;
        }
        LoadFontResource(beforeBar(*entry));
    }
}

void TMainForm::ApplyLanguage(const std::u16string& parameter)
{
    texts->Clear();
    for (int id = languageBase;; ++id) {
        const auto entry = platform::Resources::string(static_cast<uint32_t>(id));
        if (!entry || entry->empty()) {
            break;
        }
        texts->Add(*entry);
    }
    const std::u16string face = afterBar((*texts)[0]);
    const int tag = lblStatus->Tag();
    if (tag != 0) {
        // Read first: a text missing from the block leaves the status line as it was.
        const std::u16string caption = tag < 0 ? withParameter((*texts)[-tag], parameter) : (*texts)[tag];
        lblStatus->SetCaption(std::u16string_view(caption));
        for (TLabel* label : {lblStatus, downloadStatus, speedStatus, totalProgress, fileProgress}) {
            label->setFont(fontForFace(face, label->font().pixelSize()));
        }
    }
    fileProgress->SetCaption(std::u16string_view((*texts)[kFileProgressText]));
    totalProgress->SetCaption(std::u16string_view((*texts)[kTotalProgressText]));
    applyPackPictures();
}

void TMainForm::applyPackPictures()
{
    finishPackPictures(); // the pictures of an earlier language come first
    // Each button's pictures: disabled, up and down, mouse over.
    const struct
    {
        TImgBtn* button;
        int first;
    } buttons[] = {{FullCheckBtn, kFullCheckPictures}, {StartBtn, kStartPictures}};
    for (const auto& [button, first] : buttons) {
        TPngImage disabled;
        pack.GetImage(languageBase + first, disabled);
        button->DisPict().Assign(disabled);
        if (!button->Enabled()) {
            button->Picture().Assign(disabled);
        }
        const int up = languageBase + first + 1;
        const int over = languageBase + first + 2;
        if (button == StartBtn && !button->Enabled() && !isVisible() && packHas(up) && packHas(over)) {
            // Before the first frame, a disabled button shows neither its animation
            // strips nor its look under the mouse: they are decoded after the first
            // frame, or at once when the window needs them earlier.
            pendingStrips_ = PendingStrips{up, over, {}};
            continue;
        }
        ButtonStrips strips;
        pack.GetImage(up, strips.up);
        pack.GetImage(over, strips.over);
        assignStrips(*button, strips);
    }
}

namespace {

// The PNG datastream of pack image `id`, as GetImage reads it.
std::vector<uint8_t> packDatastream(const TPngPack& pack, int32_t id)
{
    const auto& entries = pack.entries();
    const auto found = std::find_if(entries.begin(), entries.end(), [id](const TEntry& e) { return e.Id == id; });
    if (found == entries.end()) {
        throw SkinError("No such image!");
    }
    const auto payload = std::span(pack.payload());
    const auto bytes = payload.subspan(std::min<std::size_t>(found->Offset, payload.size()));
    const auto stream = bytes.first(skin::pngDatastreamLength(bytes));
    return {stream.begin(), stream.end()};
}

} // namespace

void TMainForm::beginStripDecoding()
{
    if (!pendingStrips_ || pendingStrips_->decoded.valid()) {
        return;
    }
    // The worker decodes its own copy of the two images, whatever becomes of the
    // window; a fault in them is raised when the strips are taken in.
    std::promise<ButtonStrips> failed;
    try {
        std::vector<uint8_t> up = packDatastream(pack, pendingStrips_->up);
        std::vector<uint8_t> over = packDatastream(pack, pendingStrips_->over);
        pendingStrips_->decoded = std::async(std::launch::async, [up = std::move(up), over = std::move(over)] {
            ButtonStrips strips;
            strips.up.LoadFromStream(up);
            strips.over.LoadFromStream(over);
            return strips;
        });
    } catch (...) {
        failed.set_exception(std::current_exception());
        pendingStrips_->decoded = failed.get_future();
    }
}

bool TMainForm::packHas(int32_t id) const
{
    const auto& entries = pack.entries();
    return std::any_of(entries.begin(), entries.end(), [id](const TEntry& e) { return e.Id == id; });
}

void TMainForm::assignStrips(TImgBtn& button, const ButtonStrips& strips)
{
    button.UpPict().Assign(strips.up);
    button.DownPict().Assign(strips.up);
    if (button.Enabled()) {
        button.Picture().Assign(strips.up);
    }
    button.OverPict().Assign(strips.over);
}

void TMainForm::finishPackPictures()
{
    if (!pendingStrips_) {
        return;
    }
    beginStripDecoding();
    auto decoded = std::move(pendingStrips_->decoded);
    pendingStrips_.reset();
    // A picture that cannot be decoded raises here, as it would have in the set-up.
    assignStrips(*StartBtn, decoded.get());
}

void TMainForm::switchLanguage(int base)
{
    if (base == languageBase) {
        return;
    }
    // The update run reads the texts by index while it runs; they change only
    // between runs.
    if (runActive()) {
        return;
    }
    std::u16string parameter;
    const int tag = lblStatus->Tag();
    if (tag < 0) {
        parameter = recoverParameter((*texts)[-tag], lblStatus->Caption().toStdU16String());
    }
    languageBase = base;
    ApplyLanguage(parameter);
}
