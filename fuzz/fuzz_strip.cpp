// Any PNG datastream as an image button's picture, with any frame count and
// control size: the strip is cut into frames or reported, never read past its
// pixels.
//
// Input: byte 0 the frame count (0 to 63); bytes 1 and 2 the control's width and
// height: odd, the strip's width and the strip's height over the frame count (so
// that most strips fit and get cut), even, 1 to 64; then the PNG datastream.

#include "FuzzHost.h"
#include "skin/SkinError.h"
#include "skin/TImgBtn.h"
#include "skin/TPngImage.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "fuzz_strip";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: Qt's globals may be gone at exit before it.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzHost host;
    application();
    if (size < 4)
        return 0;
    TPngImage png;
    try
    {
        png.LoadFromStream(std::span(data + 3, size - 3));
    }
    catch (const SkinError&)
    {
        return 0;
    }
    // A picture too large to be a button's is not worth the time to cut.
    if (int64_t{png.Width()} * png.Height() > 4096 * 64)
        return 0;
    TImgBtn button;
    button.SetAutoSize(false);
    button.SetFramesCount(data[0] % 64);
    const int count = static_cast<int>(button.FramesCount());
    const int w = data[1] % 2 ? png.Width() : 1 + data[1] % 64;
    const int h = data[2] % 2 ? png.Height() / count : 1 + data[2] % 64;
    button.resize(w, h);
    TPicture picture;
    picture.Assign(png);
    button.SetUpPict(picture);
    const auto& frames = button.UpFrames();
    for (const auto& frame : frames)
        if (frame->size() != button.size())
            __builtin_trap();
    if (!frames.empty() && frames.size() != button.FramesCount())
        __builtin_trap();
    button.OnTimer();
    return 0;
}
