/*
 * Loads, builds and saves PNG images, keeping decoded pixels in one of two 32-bit layouts beside
 * the colour type and bit depth the datastream declared. Loading reads the header through the
 * pack-format helpers and decodes with Qt. fromImage records the 8-bit RGB or RGBA that saving
 * would write. RemoveTransparency rewrites the pixels and the declared colour type together, so
 * the two keep matching.
 */
#include "skin/TPngImage.h"

#include "skin/PngStream.h"
#include "skin/SkinError.h"

#include <QBuffer>
#include <QPainter>

#include <fstream>
#include <iterator>

namespace {

// One pixel layout for every image: colour bytes as they were stored, alpha apart.
QImage normalised(const QImage& image)
{
    // Unpremultiplied ARGB32 keeps a transparent pixel's colour bytes, which frames XORed from a
    // strip depend on.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

} // namespace

std::size_t TPngImage::LoadFromStream(std::span<const uint8_t> bytes)
{
    skin::PngHeader header;
    const std::size_t length = skin::pngDatastreamLength(bytes, &header);
    QImage decoded;
    // Decodes straight from the caller's memory, without a copy.
    if (!decoded.loadFromData(bytes.data(), static_cast<int>(std::min<std::size_t>(length, INT32_MAX)), "PNG")) {
        // Thrown before any member changes, so the image keeps its old content.
        throw SkinError("Invalid PNG image: the image data cannot be decoded");
    }
    image_ = normalised(decoded);
    colourType_ = header.colourType;
    bitDepth_ = header.bitDepth;
    return length;
}

void TPngImage::LoadFromFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw SkinError("Cannot open " + file.string());
    }
    // Reads the whole file. Bytes after the first datastream are ignored.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LoadFromStream(bytes);
}

TPngImage TPngImage::fromImage(const QImage& image)
{
    TPngImage png;
    png.image_ = normalised(image);
    png.colourType_ = png.image_.hasAlphaChannel() ? Rgba : Rgb;
    png.bitDepth_ = 8;
    return png;
}

std::vector<uint8_t> TPngImage::saveToBytes() const
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image_.save(&buffer, "PNG")) {
        throw SkinError("Cannot encode a PNG image");
    }
    return {data.begin(), data.end()};
}

void TPngImage::SaveToFile(const std::filesystem::path& file) const
{
    const std::vector<uint8_t> bytes = saveToBytes();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The flush check also catches a file that could not be opened, because the write then fails
    // as well.
    if (!out.flush()) {
        throw SkinError("Cannot write " + file.string());
    }
}

void TPngImage::RemoveTransparency()
{
    if (!image_.hasAlphaChannel()) {
        return;
    }
    // Keeps the stored colour of every pixel, also where it was fully transparent:
    // blending onto a background would change the colours.
    QImage opaque = image_.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < opaque.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(opaque.scanLine(y));
        for (int x = 0; x < opaque.width(); ++x) {
            // Sets only the alpha byte: 0x00123456 becomes 0xff123456.
            row[x] |= 0xff000000u;
        }
    }
    // Relabels the pixels without converting them, so the bytes set above stay as they are.
    opaque.reinterpretAsFormat(QImage::Format_RGB32);
    image_ = opaque;
    // GreyAlpha becomes Grey, Palette stays, and every other type becomes Rgb. The bit depth is
    // kept.
    colourType_ = colourType_ == GreyAlpha ? Grey : (colourType_ == Palette ? Palette : Rgb);
}

void TPngImage::Draw(QPainter& painter, const QRect& target) const
{
    if (!image_.isNull()) {
        painter.drawImage(target, image_);
    }
}
