#pragma once
// The window's plain controls and the adapters through which the update engine
// reaches the skinned ones (engine/UiPort.h).

#include "engine/UiPort.h"

#include "skin/TALProgressBar.h"
#include "skin/TImgBtn.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

// A text label that draws no background of its own: one line of text in its font
// and colour, from its top edge, left- or right-aligned, clipped to its bounds.
class TLabel : public QWidget, public LabelPort
{
    Q_OBJECT

public:
    explicit TLabel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    void SetCaption(std::u16string_view caption) override;
    void SetVisible(bool visible) override { setVisible(visible); }

    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment alignment);
    QColor Colour() const { return colour_; }
    void SetColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    QColor colour_ = Qt::black;
};

// A plain panel with a centred caption; it only marks a place on the form.
class TPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TPanel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};

// The current language's texts. Reading beyond the list raises the list's index
// error; the update engine reads through the port, which gives an empty text.
class TStringList : public TextsPort
{
public:
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }
    void Add(std::u16string text) { items_.push_back(std::move(text)); }
    // Raises LauncherError "List index out of bounds (i)".
    const std::u16string& operator[](int index) const;

    std::u16string Strings(int index) const override;

private:
    std::vector<std::u16string> items_;
};

class ProgressBarAdapter : public ProgressBarPort
{
public:
    explicit ProgressBarAdapter(TALProgressBar* bar) : bar_(bar) { }
    int64_t Position() const override { return bar_->Position(); }
    void SetPosition(int64_t position) override { bar_->SetPosition(position); }
    int64_t Max() const override { return bar_->Max(); }
    void SetMax(int64_t max) override { bar_->SetMax(max); }

private:
    TALProgressBar* bar_;
};

class ButtonAdapter : public ButtonPort
{
public:
    // `beforeEnabling` runs before the button is enabled (pictures it then shows).
    explicit ButtonAdapter(TImgBtn* button, std::function<void()> beforeEnabling = {})
        : button_(button), beforeEnabling_(std::move(beforeEnabling))
    {
    }
    void SetEnabled(bool enabled) override
    {
        if (enabled && beforeEnabling_) {
            beforeEnabling_();
        }
        button_->SetEnabled(enabled);
    }

private:
    TImgBtn* button_;
    std::function<void()> beforeEnabling_;
};

// The Tag of any control of the form: a label's own, otherwise the "Tag" property.
int controlTag(const QWidget* control);
void setControlTag(QWidget* control, int tag);
