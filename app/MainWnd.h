#pragma once
// TMainForm: the launcher's window class. Two instances make the window: the
// background one (MainForm) shows the skin's picture with per-pixel alpha and
// keeps no controls; the foreground one (MainFormFG) carries the controls, is cut
// to their rectangles and runs the update thread. The class is spread over
// several sources:
//   MainWnd.cpp          construction, stored form, set-up, shape, drag and move
//   MainWndCommands.cpp  the buttons' commands
//   MainWndLanguage.cpp  fonts and languages
//   MainWndWeb.cpp       the web panel's events

#include "app/Controls.h"
#include "app/WebPanel.h"
#include "app/WebPanelPolicy.h"

#include "engine/DownloaderThread.h"
#include "skin/TImage.h"
#include "skin/TPngPack.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TMainForm;

// The two instances, and whether the last hit test of the foreground window landed
// on a drag area.
extern TMainForm* MainForm;
extern TMainForm* MainFormFG;
extern bool dragArea;

class TMainForm : public QWidget
{
    Q_OBJECT

public:
    // Creates a window and stores it in `reference` before its set-up runs, so that
    // FormCreate can tell which instance it is. An exception inside FormCreate is
    // shown by the standard error display and ends the set-up; the window is made
    // all the same. A window owned by another one stays above it.
    explicit TMainForm(TMainForm*& reference, QWidget* owner = nullptr);
    ~TMainForm() override;

    // --- the stored form's controls, in stored order (null in the background
    // instance once it has given them up)
    TImage* background = nullptr;
    TALProgressBar* file_progress = nullptr;
    TImgBtn* CloseBtn = nullptr;
    TALProgressBar* total_progress = nullptr;
    TImgBtn* MinBtn = nullptr;
    TImgBtn* ForumBtn = nullptr;
    TImgBtn* FbBtn = nullptr;
    TLabel* downloadStatus = nullptr;
    TImgBtn* StartBtn = nullptr;
    TImgBtn* FullCheckBtn = nullptr;
    TLabel* lblStatus = nullptr;
    TImgBtn* engBtn = nullptr;
    TImgBtn* secondlangBtn = nullptr;
    TLabel* speedStatus = nullptr;
    TLabel* fileProgress = nullptr;
    TLabel* totalProgress = nullptr;
    TImgBtn* WebsiteBtn = nullptr;
    TImgBtn* AccountBtn = nullptr;
    TImgBtn* DiscordBtn = nullptr;
    TImgBtn* DonateBtn = nullptr;
    TPanel* Panel1 = nullptr;

    // --- event handlers
    void FormCreate();
    void CloseBtnClick(QObject* Sender);
    void MinBtnClick(QObject* Sender);
    void ForumBtnClick(QObject* Sender);
    void FbBtnClick(QObject* Sender);
    void WebsiteBtnClick(QObject* Sender);
    void AccountBtnClick(QObject* Sender);
    void DiscordBtnClick(QObject* Sender);
    void DonateBtnClick(QObject* Sender);
    void FullCheckBtnClick(QObject* Sender);
    void StartBtnClick(QObject* Sender);
    void engBtnClick(QObject* Sender);
    void secondlangBtnClick(QObject* Sender);

    // --- languages and fonts
    // Registers the font in the RCDATA resource `name` for this process; a font
    // that cannot be registered ends the process with exit code 1.
    static void LoadFontResource(std::u16string_view name);
    // Registers the font of every language block of the string table.
    static void RegisterLanguageFonts();
    // Loads block `languageBase` into `texts` and shows it.
    void ApplyLanguage(const std::u16string& parameter);

    // --- web panel events
    void WebDocumentComplete(bool readyStateComplete);
    void WebBeforeNavigate2(const std::u16string& address, bool& cancel);
    void WebNewWindow2(bool& cancel);
    bool pageLoaded() const { return webPolicy.pageLoaded(); }

    // --- members
    TaskbarPort* taskbar = nullptr;
    std::unique_ptr<TStringList> texts;
    int languageBase = 0;
    TPngPack pack;
    QImage dragMask;
    std::unique_ptr<TDownloaderThread> thread;
    std::unique_ptr<WebPanel> browser;
    WebPanelPolicy webPolicy;

    bool isBackground() const { return this == MainForm; }
    // True while an update run started by this window has not ended.
    bool runActive() const;
    // The record handed to an update thread.
    DownloadSettings makeDownloadSettings(bool fullCheck);
    // The region the foreground window is cut to (empty before its set-up).
    const QRegion& windowRegion() const { return region_; }
    // The picture the background instance shows: the skin premultiplied where a
    // compositing manager blends it, else the skin as it is (cut to its opaque
    // pixels by the window's mask).
    const QImage& layeredPicture() const { return layered_; }
    // The controls of the stored form that still exist, in stored order.
    std::vector<QWidget*> storedControls() const;

    // The skin (the image pack and its background picture) is read on worker
    // threads beside the application's start, for the first window that loads it:
    // the pack from now on, the picture once the application object exists.
    static void beginReadingSkin();
    static void beginDecodingSkin();
    // Drops what no window took.
    static void endReadingSkin();

    // Starts update threads; tests record the settings instead. Returns the thread
    // to keep (null when nothing was started). The default creates a
    // TDownloaderThread and starts it.
    using ThreadLauncher =
        std::function<std::unique_ptr<TDownloaderThread>(const DownloadSettings&, TaskbarPort* const*, double*)>;
    static ThreadLauncher setThreadLauncher(ThreadLauncher launcher);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void loadStoredForm();
    QWidget* createControl(const struct StoredControl& stored);
    // Decodes the stored pictures of an image button or progress bar; in the
    // background window only checks that they are there, until it keeps its
    // controls.
    void loadStoredPictures(QWidget& control, const StoredControl& stored);
    // The background's set-up failed: it keeps its controls, with their pictures.
    void keepStoredControls();
    void connectHandlers();
    void createBackground();
    void createForeground();
    void paintLayered(const QImage& picture);
    // Shows the skin blended by a compositing manager, or cut to its opaque pixels.
    void showLayered(bool composited);
    void freeControls();
    void loadForegroundPack();
    // The pack and its background picture: read beside the start, or read now.
    void loadSkin();
    QRegion buildRegion();
    void applyColourKey();
    void createTaskbar();
    void buildDragMask();
    void createWebPanel();
    // Starts a run at once, or (`afterTheFirstFrame`) once the window has painted.
    void startUpdateThread(bool fullCheck, bool afterTheFirstFrame = false);
    void startPendingRun();
    void switchLanguage(int base);
    void applyPackPictures();
    struct ButtonStrips
    {
        TPngImage up;
        TPngImage over;
    };
    static constexpr int kFullCheckPictures = 50;
    static constexpr int kStartPictures = 53; // disabled, up and down strip, over strip
    // Begins decoding the pending Start strips on a worker thread.
    void beginStripDecoding();
    bool packHas(int32_t id) const;
    void assignStrips(TImgBtn& button, const ButtonStrips& strips);
    // Hands the Start button its pending strips (decoding them or waiting for
    // them); nothing when none are pending.
    void finishPackPictures();
    void centreOnScreen();
    void prepareDesktopWindow();

    // Hit test and move: a press in a drag area moves the window.
    bool hitTestDrag(QPoint formPoint);
    void pressInDragArea(QPoint globalPoint);
    void beginDrag(QPoint pressPoint, QPoint globalPoint);
    bool continueDrag(QMouseEvent& event);
    bool endDrag();
    void followTo(QPoint topLeft);
    static void raisePair();

    // Runs a command, showing an exception it raises as the standard error display.
    void guarded(const std::function<void()>& command);

    std::vector<QWidget*> controls_;
    std::unique_ptr<TaskbarPort> taskbarObject_;
    std::unique_ptr<ProgressBarAdapter> fileBarPort_;
    std::unique_ptr<ProgressBarAdapter> totalBarPort_;
    std::unique_ptr<ButtonAdapter> startButtonPort_;
    std::unique_ptr<ButtonAdapter> checkButtonPort_;
    QRegion region_;
    QImage layered_;
    QImage skinPicture_;
    // The pack's background picture (image -1).
    TPngImage backgroundPicture_;
    bool composited_ = true;
    bool keepsControls_ = false;
    // The update thread is made but waits for the first frame.
    bool runPending_ = false;
    bool manualDrag_ = false;
    std::optional<QPoint> pressPoint_;
    QPoint dragOffset_;
    bool following_ = false;
    QPoint followTarget_;
    bool hiddenWithOwner_ = false;
    // The Start button's strips while they are not taken in: the pack images, and
    // their decoding once it has begun.
    struct PendingStrips
    {
        int up = 0;
        int over = 0;
        std::future<ButtonStrips> decoded;
    };
    std::optional<PendingStrips> pendingStrips_;
};
