// Any picture as an image button's picture, with any frame count and control size:
// the strip is cut into frames or reported, never read past its pixels.
//
// Input: byte 0 the frame count (0 to 63); bytes 1 and 2 the control's width and
// height: odd, the picture's width and the picture's height over the frame count
// (so that most strips fit and get cut), even, 1 to 64. Byte 3 picks the picture:
// below 224, a PNG of one of the pixel formats the PNG writer knows, byte 4 its
// width, byte 5 its height and the rest its pixels (repeated); otherwise the rest
// is a PNG datastream of its own, its chunk checksums mended so that the decoder
// looks past them.

#include "FuzzHost.h"
#include "skin/SkinError.h"
#include "skin/TImgBtn.h"
#include "skin/TPngImage.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

// The PNG colour types and bit depths that QImage writes: grey, palette, RGB and
// RGBA at 8 and 16 bits, and 1-bit.
constexpr std::array<QImage::Format, 7> kFormats = {QImage::Format_Mono, QImage::Format_Indexed8,
    QImage::Format_Grayscale8, QImage::Format_Grayscale16, QImage::Format_RGB32, QImage::Format_ARGB32,
    QImage::Format_RGBA64};

std::vector<uint8_t> synthesised(uint8_t format, int w, int h, std::span<const uint8_t> pixels)
{
    QImage image(w, h, kFormats[format % kFormats.size()]);
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono) {
        image.setColorCount(image.format() == QImage::Format_Mono ? 2 : 16);
        for (int i = 0; i < image.colorCount(); ++i)
            image.setColor(i, qRgba(i * 16, 255 - i * 16, i * 7, 255 - i));
    }
    size_t at = 0;
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (qsizetype x = 0; x < image.bytesPerLine(); ++x)
            line[x] = pixels.empty() ? 0 : pixels[at++ % pixels.size()];
    }
    if (image.format() == QImage::Format_Indexed8)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.scanLine(y)[x] %= 16;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {png.begin(), png.end()};
}

// The datastream with the CRC of every whole chunk recomputed.
std::vector<uint8_t> withMendedChecksums(std::span<const uint8_t> bytes)
{
    std::vector<uint8_t> png(bytes.begin(), bytes.end());
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length =
            uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | uint32_t(png[at + 3]);
        if (length > png.size() - at - 12)
            break;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + at + 4, length + 4));
        uint8_t* out = png.data() + at + 8 + length;
        out[0] = uint8_t(crc >> 24);
        out[1] = uint8_t(crc >> 16);
        out[2] = uint8_t(crc >> 8);
        out[3] = uint8_t(crc);
        at += 12 + length;
    }
    return png;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzHost host;
    application();
    if (size < 6)
        return 0;
    const std::vector<uint8_t> bytes = data[3] < 224
        ? synthesised(data[3], 1 + data[4] % 64, 1 + data[5], std::span(data + 6, size - 6))
        : withMendedChecksums(std::span(data + 4, size - 4));
    TPngImage png;
    try {
        png.LoadFromStream(bytes);
    } catch (const SkinError&) {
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
