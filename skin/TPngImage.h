#pragma once
// One decoded PNG image together with the pixel format its header declares. The
// controls need the header: a picture strip is cut only when its pixels are 8-bit
// RGB or RGBA, which the decoded image alone no longer tells.

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

class QPainter;
class QRect;

class TPngImage
{
public:
    // Colour types of the PNG header.
    enum ColourType : uint8_t
    {
        Grey = 0,
        Rgb = 2,
        Palette = 3,
        GreyAlpha = 4,
        Rgba = 6,
    };

    TPngImage() = default;

    // Decodes the one PNG datastream that starts at bytes[0] and returns its length;
    // whatever follows it is not read. Throws SkinError when the bytes hold no valid
    // datastream; the image is then left as it was.
    std::size_t LoadFromStream(std::span<const uint8_t> bytes);
    void LoadFromFile(const std::filesystem::path& file);
    // An 8-bit RGBA image of `image` (RGB when it has no alpha channel), as if it had
    // been read from a PNG file written from it.
    static TPngImage fromImage(const QImage& image);

    // The PNG datastream of this image (8-bit RGB or RGBA).
    std::vector<uint8_t> saveToBytes() const;
    void SaveToFile(const std::filesystem::path& file) const;

    bool Empty() const { return image_.isNull(); }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    uint8_t colourType() const { return colourType_; }
    uint8_t bitDepth() const { return bitDepth_; }
    bool hasAlphaChannel() const { return image_.hasAlphaChannel(); }
    // 8-bit RGB or RGBA: three colour bytes (and one alpha byte) per pixel.
    bool isTrueColour8() const { return bitDepth_ == 8 && (colourType_ == Rgb || colourType_ == Rgba); }

    // Drops the alpha channel, keeping every pixel's colour as it is.
    void RemoveTransparency();

    // The pixels: Format_ARGB32 (not premultiplied) with an alpha channel, else
    // Format_RGB32.
    const QImage& image() const { return image_; }

    // Draws the image into `target`, scaled when the sizes differ, blended by its alpha.
    void Draw(QPainter& painter, const QRect& target) const;

private:
    QImage image_;
    uint8_t colourType_ = Rgba;
    uint8_t bitDepth_ = 8;
};
