#include "SkinTestSupport.h"

#include <QApplication>
#include <QBuffer>

#include <gtest/gtest.h>

void ensureQtApplication()
{
    if (QApplication::instance()) {
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "skin_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals may already be gone, and destroying
    // the application after them crashes.
    new QApplication(argc, argv);
}

namespace {

// Fixtures own widgets as members, so the application must exist before any of them
// is constructed.
class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ensureQtApplication(); }
};

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

QImage solid(int w, int h, QColor colour, int alpha)
{
    QImage image(w, h, alpha == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    colour.setAlpha(alpha);
    image.fill(colour.rgba());
    return image;
}

std::vector<uint8_t> pngBytes(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return {data.begin(), data.end()};
}

TPngImage png(const QImage& image)
{
    TPngImage result;
    result.LoadFromStream(pngBytes(image));
    return result;
}

std::filesystem::path installPack(
    const TempDir& dir, const std::vector<uint8_t>& pack, uint32_t id, const std::u16string& name)
{
    const auto file = dir.write("resources.bin", "");
    platform::ResourceArchive archive;
    archive.put({platform::ResourceType::RcData, id, pack});
    if (!name.empty()) {
        archive.put({platform::ResourceType::RcData, name, pack});
    }
    archive.writeTo(file);
    platform::Resources::setSource(file);
    return file;
}
