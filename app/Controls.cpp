/*
 * Implements the form's plain widgets and its text list: the label and panel store their text and
 * colour and queue a repaint when these change, and drawing happens later in paintEvent. The Tag
 * helpers keep a label's tag in its port and every other control's tag in a Qt dynamic property,
 * so reading and writing must go through the same pair.
 */
#include "app/Controls.h"

#include "engine/Error.h"

#include <QPainter>

#include <string>

TLabel::TLabel(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void TLabel::SetCaption(const QString& caption)
{
    // Equal text returns early, so no repaint is queued.
    if (caption == caption_) {
        return;
    }
    caption_ = caption;
    update();
}

void TLabel::SetCaption(std::u16string_view caption)
{
    SetCaption(QString::fromStdU16String(std::u16string(caption)));
}

void TLabel::SetAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void TLabel::SetColour(const QColor& colour)
{
    colour_ = colour;
    update();
}

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(colour_);
    // Texts from the server and the string table are always plain text.
    painter.drawText(rect(), static_cast<int>(alignment_ | Qt::AlignTop | Qt::TextSingleLine), caption_);
}

TPanel::TPanel(QWidget* parent) : QWidget(parent)
{
    // The panel fills its background from the palette, unlike TLabel, which is translucent.
    setAutoFillBackground(true);
}

void TPanel::SetCaption(const QString& caption)
{
    caption_ = caption;
    update();
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignCenter, caption_);
}

const std::u16string& TStringList::operator[](int index) const
{
    if (index < 0 || index >= Count()) {
        throw LauncherError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return items_[static_cast<size_t>(index)];
}

std::u16string TStringList::Strings(int index) const
{
    // An out-of-range index, including a negative one, gives an empty text instead of the throw of
    // operator[].
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : std::u16string();
}

int controlTag(const QWidget* control)
{
    if (const auto* label = dynamic_cast<const LabelPort*>(control)) {
        return label->Tag();
    }
    // A control never given a Tag has no such property, and the invalid value converts to 0.
    return control->property("Tag").toInt();
}

void setControlTag(QWidget* control, int tag)
{
    if (auto* label = dynamic_cast<LabelPort*>(control)) {
        label->SetTag(tag);
        return;
    }
    control->setProperty("Tag", tag);
}
