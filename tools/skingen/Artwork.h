#pragma once
// The painters of the skin artwork. Every picture is painted at the size of the
// control of the stored form that shows it.

#include <QImage>
#include <QString>

#include <vector>

namespace skingen {

// The words on the buttons of one language.
struct Words
{
    QString start;
    QString fullCheck;
};

// The window background, 1100 x 830, with soft, partly transparent edges.
QImage paintBackground();

// The four pictures of a progress bar of 648 x 24 at `origin` on the background.
struct BarPictures
{
    QImage background; // opaque
    QImage bar;        // opaque
    QImage decoration; // with alpha
    QImage peak;       // 187 x 24, with alpha
};
enum class BarKind
{
    File,
    Total,
};
BarPictures paintBar(const QImage& windowBackground, QPoint origin, BarKind kind);

// The pictures of a button in its four looks.
struct ButtonLooks
{
    QImage up;
    QImage over;
    QImage down;
    QImage disabled;
};
ButtonLooks paintCloseButton();
ButtonLooks paintMinimiseButton();
ButtonLooks paintFacebookButton();
ButtonLooks paintWebsiteButton();
ButtonLooks paintLanguageButton(const QString& code);
enum class LinkIcon
{
    Account,
    Discord,
    Donate,
};
ButtonLooks paintLinkButton(const QString& word, LinkIcon icon);
ButtonLooks paintFullCheckButton(const QString& word);

// The Start button, 142 x 141: the still disabled picture and the frames of the
// pulsing normal and mouse-over looks.
struct StartButton
{
    QImage disabled;
    std::vector<QImage> up;
    std::vector<QImage> over;
};
StartButton paintStartButton(const QString& word, int frames);

// Encodes frames of one size as a strip: block 0 is frame 0, block k holds frame k
// XOR frame k - 1 in its colour bytes. All frames must share frame 0's alpha.
QImage encodeXorStrip(const std::vector<QImage>& frames);

} // namespace skingen
