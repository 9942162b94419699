#pragma once
// The skinned push button: shows one of four pictures by state (up, mouse over,
// pressed, disabled) and plays each as a looping animation when it is a vertical
// strip of FramesCount frames. Block 0 of a strip is frame 0; block k holds, in its
// colour bytes, frame k XOR frame k - 1, and every frame takes block 0's alpha.

#include "skin/TImage.h"

#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

enum TImgBtnState
{
    ibDisabled = 0,
    ibDown = 1,
    ibOver = 2,
    ibUp = 3,
};

class TImgBtn : public TImage
{
    Q_OBJECT

public:
    using Frames = std::vector<std::unique_ptr<TPicture>>;

    explicit TImgBtn(QWidget* parent = nullptr);
    ~TImgBtn() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) override;

    uint32_t FramesCount() const { return FFramesCount; }
    // 0 is stored as 1.
    void SetFramesCount(uint32_t value);
    uint32_t Interval() const { return FInterval; }
    void SetInterval(uint32_t value);

    // The state pictures; assigning to one (Assign) cuts its frames at once.
    TPicture& OverPict() { return FOverPict; }
    TPicture& DownPict() { return FDownPict; }
    TPicture& UpPict() { return FUpPict; }
    TPicture& DisPict() { return FDisPict; }
    void SetOverPict(const TPicture& value);
    void SetDownPict(const TPicture& value);
    void SetUpPict(const TPicture& value);
    void SetDisPict(const TPicture& value);

    // The change event of the four state pictures. Throws SkinError "Invalid
    // picture!" for any other sender.
    void OnChange(TPicture* sender);
    // The animation tick: cuts the frames when they are not ready, shows the state's
    // current frame and moves on to the next.
    void OnTimer();
    void OnMouseEnter();
    void OnMouseLeave();

    TImgBtnState State() const { return FState; }
    bool Pressed() const { return FPressed; }
    bool FramesReady() const { return FFramesReady; }
    uint32_t FrameIndex() const { return FFrameIndex; }
    const Frames& OverFrames() const { return FOverFrames; }
    const Frames& DownFrames() const { return FDownFrames; }
    const Frames& UpFrames() const { return FUpFrames; }
    const Frames& DisFrames() const { return FDisFrames; }
    const QTimer& Timer() const { return *FTimer; }

protected:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
    void AutoSizing(QSize newSize) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Cuts `picture` into `frames`, or leaves `frames` empty when it is a still
    // picture or does not fit the control (which a message box reports).
    void preprocess(const TPicture* picture, Frames& frames);
    void cutStrip(const TPngImage& strip, int w, int h, Frames& frames) const;
    void reportWrongSize(const TPicture& picture, int w, int h) const;
    // The size of one frame: the control's size, except while a whole strip is on
    // show and the control has taken the strip's size.
    QSize frameSize() const;
    // Shows the current frame of `frames`, or `picture` whole when there is none.
    void showCurrent(const Frames& frames, const TPicture& picture);

    TPicture FOverPict;
    TPicture FDownPict;
    TPicture FUpPict;
    TPicture FDisPict;
    Frames FOverFrames;
    Frames FDownFrames;
    Frames FUpFrames;
    Frames FDisFrames;
    TImgBtnState FState = ibUp;
    bool FPressed = false;
    bool FFramesReady = false;
    uint32_t FFrameIndex = 0;
    uint32_t FFramesCount = 1;
    uint32_t FInterval = 1000;
    bool FEnabled = true;
    QTimer* FTimer;
    // The control's size before it took the size of a whole strip.
    std::optional<QSize> sizeBeforeStrip_;
};
