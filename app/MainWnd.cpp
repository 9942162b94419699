#include "app/MainWnd.h"

#include "app/DesktopIcon.h"
#include "app/DesktopTaskbar.h"
#include "app/DesktopWindow.h"
#include "app/QtHost.h"
#include "app/StoredForm.h"
#include "app/WindowShape.h"

#include "engine/Settings.h"
#include "platform/Host.h"
#include "platform/Resources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <optional>

TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;
bool dragArea = false;

namespace {

constexpr uint32_t kPackResource = 1;
constexpr int32_t kBackgroundImage = -1;
constexpr std::u16string_view kShortcutDescription = u"Play Brindleway";
// The update run and the Start button's strips wait for the first frame: the run
// starts and the strips are taken in at this many milliseconds after the window is
// shown at the latest.
constexpr int kAfterTheFirstFrameAtTheLatest = 300;
// Without a compositing manager a pixel is either shown whole or not at all; this
// is the least alpha a shown pixel has.
constexpr int kSolidAlpha = 255;

// The skin read beside the application's start (see TMainForm::beginReadingSkin).
struct ReadSkin
{
    TPngPack pack;
    TPngImage background;
};

std::future<TPngPack>& packBeingRead()
{
    static std::future<TPngPack> pack;
    return pack;
}

std::future<ReadSkin>& skinBeingRead()
{
    static std::future<ReadSkin> skin;
    return skin;
}

TMainForm::ThreadLauncher& threadLauncher()
{
    static TMainForm::ThreadLauncher launcher;
    return launcher;
}

std::unique_ptr<TDownloaderThread> createSuspendedThread(
    const DownloadSettings& settings, TaskbarPort* const* taskbar, double* checkedUpTo)
{
    return std::make_unique<TDownloaderThread>(true, settings, taskbar, checkedUpTo);
}

// The resource of a picture of the stored form. One that is missing means a
// damaged executable, fatal like a damaged image pack: a box names it and the
// program ends.
const std::vector<uint8_t>& storedPictureBytes(std::string_view control, std::string_view property)
{
    const std::u16string name = storedForm::pictureResource(control, property);
    const platform::ResourceEntry* entry = platform::Resources::self().find(platform::ResourceType::RcData, name);
    if (!entry) {
        platform::messageBox(name, u"FindResource", platform::MessageIcon::Error);
        platform::exitProcess(1);
    }
    return entry->data;
}

TPngImage storedPicture(std::string_view control, std::string_view property)
{
    TPngImage png;
    png.LoadFromStream(storedPictureBytes(control, property));
    return png;
}

// Ends the program as a missing picture does, without decoding any.
void requireStoredPictures(const StoredControl& stored)
{
    for (std::string_view property : stored.pictures) {
        storedPictureBytes(stored.name, property);
    }
}

void loadButtonPictures(TImgBtn& button, const StoredControl& stored)
{
    for (std::string_view property : stored.pictures) {
        const TPngImage png = storedPicture(stored.name, property);
        if (property == "Picture") {
            button.Picture().Assign(png);
        } else if (property == "OverPict") {
            button.OverPict().Assign(png);
        } else if (property == "DownPict") {
            button.DownPict().Assign(png);
        } else if (property == "UpPict") {
            button.UpPict().Assign(png);
        } else if (property == "DisPict") {
            button.DisPict().Assign(png);
        }
    }
}

void loadBarPictures(TALProgressBar& bar, const StoredControl& stored)
{
    auto picture = [&](std::string_view property) { return storedPicture(stored.name, property); };
    bar.loadStoredImages(picture("Background"), picture("Bar"), picture("Decoration"), picture("Peak"));
}

// The executable's icon; none when the resource is missing or no picture.
QIcon launcherIcon()
{
    QPixmap pixmap;
    if (const auto bytes = platform::Resources::rcdata(kIconResource)) {
        pixmap.loadFromData(bytes->data(), static_cast<uint>(bytes->size()));
    }
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QFont storedFont(const StoredFont& font)
{
    QFont f(QString::fromStdU16String(std::u16string(font.face)));
    f.setPixelSize(font.pixelSize);
    return f;
}

} // namespace

TMainForm::ThreadLauncher TMainForm::setThreadLauncher(ThreadLauncher launcher)
{
    std::swap(threadLauncher(), launcher);
    return launcher;
}

// An owned window is a tool window of its owner: transient for it, so that window
// managers keep it above the owner, move it to the owner's desktop and iconify it
// with the owner; it takes no focus of its own when it appears.
TMainForm::TMainForm(TMainForm*& reference, QWidget* owner)
    : QWidget(owner, owner ? Qt::Tool | Qt::FramelessWindowHint : Qt::FramelessWindowHint),
      texts(std::make_unique<TStringList>())
{
    reference = this;
    if (owner) {
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    loadStoredForm();
    try {
        FormCreate();
    } catch (const std::exception& e) {
        platform::showException(e.what());
    }
    if (isBackground() && !controls_.empty()) {
        keepStoredControls();
    }
    prepareDesktopWindow();
    centreOnScreen();
    show();
    if (pendingStrips_ || runPending_) {
        // Begun after the first frame (paintEvent), or then where the window is not
        // painted.
        QTimer::singleShot(kAfterTheFirstFrameAtTheLatest, this, [this] {
            startPendingRun();
            guarded([this] { finishPackPictures(); });
        });
    }
}

TMainForm::~TMainForm()
{
    browser.reset();
    if (thread) {
        // The run may be waiting for the main thread; serve it until it ends. A run
        // that never started ends with its thread object.
        if (!runPending_) {
            waitServingMainThread(*thread);
        }
        thread.reset();
    }
    dragMask = QImage();
    pack = TPngPack();
    texts.reset();
    if (MainFormFG == this) {
        MainFormFG = nullptr;
    }
    if (MainForm == this) {
        MainForm = nullptr;
    }
}

void TMainForm::prepareDesktopWindow()
{
    // One name for the class, the desktop entries and the taskbar signal, so that
    // docks and menus match the window to the game's entry.
    const QString id = QString::fromStdU16String(desktopEntryId(AppSettings.shortcutName));
    if (isBackground()) {
        QGuiApplication::setDesktopFileName(id);
    }
    // The owned window shows the owner's icon, decoded once.
    const TMainForm* owner = MainForm != this ? MainForm : nullptr;
    setWindowIcon(owner && !owner->windowIcon().isNull() ? owner->windowIcon() : launcherIcon());
    setWindowClass(*this, id);
    if (!isBackground()) {
        keepOffTaskbar(*this); // only the main window is listed
    }
}

// --- stored form

void TMainForm::loadStoredForm()
{
    setWindowTitle(QString::fromStdU16String(std::u16string(storedForm::caption)));
    resize(storedForm::clientWidth, storedForm::clientHeight);
    setFont(storedFont(storedForm::font));
    setAutoFillBackground(true);
    for (const StoredControl& stored : storedForm::controls()) {
        QWidget* control = createControl(stored);
        control->setObjectName(QString::fromLatin1(stored.name.data(), static_cast<qsizetype>(stored.name.size())));
        setControlTag(control, stored.tag);
        if (!stored.visible) {
            control->hide();
        }
        control->installEventFilter(this);
        controls_.push_back(control);
    }
    fileBarPort_ = std::make_unique<ProgressBarAdapter>(file_progress);
    totalBarPort_ = std::make_unique<ProgressBarAdapter>(total_progress);
    // Enabled, the Start button shows its strips: they must be there.
    startButtonPort_ = std::make_unique<ButtonAdapter>(StartBtn, [this] { guarded([this] { finishPackPictures(); }); });
    checkButtonPort_ = std::make_unique<ButtonAdapter>(FullCheckBtn);
    connectHandlers();
}

QWidget* TMainForm::createControl(const StoredControl& stored)
{
    switch (stored.type) {
    case ControlClass::Image: {
        auto* image = new TImage(this);
        image->setGeometry(stored.bounds);
        image->SetAutoSize(true);
        background = image;
        return image;
    }
    case ControlClass::ProgressBar: {
        auto* bar = new TALProgressBar(this);
        bar->setGeometry(stored.bounds);
        bar->SetPeakX(stored.peakOffsetX);
        loadStoredPictures(*bar, stored);
        (stored.name == "file_progress" ? file_progress : total_progress) = bar;
        return bar;
    }
    case ControlClass::ImageButton: {
        auto* button = new TImgBtn(this);
        // A picture that does not fit reports the button by name.
        button->setObjectName(QString::fromLatin1(stored.name.data(), static_cast<qsizetype>(stored.name.size())));
        button->setGeometry(stored.bounds);
        button->SetFramesCount(stored.framesCount);
        if (stored.interval) {
            button->SetInterval(stored.interval);
        }
        button->SetAutoSize(true);
        loadStoredPictures(*button, stored);
        if (!stored.enabled) {
            button->SetEnabled(false);
        }
        TImgBtn** members[] = {&CloseBtn, &MinBtn, &ForumBtn, &FbBtn, &StartBtn, &FullCheckBtn, &engBtn, &secondlangBtn,
            &WebsiteBtn, &AccountBtn, &DiscordBtn, &DonateBtn};
        const char* names[] = {"CloseBtn", "MinBtn", "ForumBtn", "FbBtn", "StartBtn", "FullCheckBtn", "engBtn",
            "secondlangBtn", "WebsiteBtn", "AccountBtn", "DiscordBtn", "DonateBtn"};
        for (size_t i = 0; i < std::size(names); ++i) {
            if (stored.name == names[i]) {
                *members[i] = button;
            }
        }
        return button;
    }
    case ControlClass::Label: {
        auto* label = new TLabel(this);
        label->setGeometry(stored.bounds);
        label->SetCaption(stored.caption);
        label->setFont(storedFont(stored.font));
        label->SetColour(colourFromTColor(stored.font.colour));
        label->SetAlignment(stored.rightAligned ? Qt::AlignRight : Qt::AlignLeft);
        label->setEnabled(stored.enabled);
        TLabel** members[] = {&downloadStatus, &lblStatus, &speedStatus, &fileProgress, &totalProgress};
        const char* names[] = {"downloadStatus", "lblStatus", "speedStatus", "fileProgress", "totalProgress"};
        for (size_t i = 0; i < std::size(names); ++i) {
            if (stored.name == names[i]) {
                *members[i] = label;
            }
        }
        return label;
    }
    case ControlClass::Panel: {
        auto* panel = new TPanel(this);
        panel->setGeometry(stored.bounds);
        panel->SetCaption(QString::fromStdU16String(std::u16string(stored.caption)));
        Panel1 = panel;
        return panel;
    }
    }
    throw std::logic_error("unknown control class");
}

void TMainForm::connectHandlers()
{
    const std::pair<TImgBtn*, void (TMainForm::*)(QObject*)> handlers[] = {
        {CloseBtn, &TMainForm::CloseBtnClick},
        {MinBtn, &TMainForm::MinBtnClick},
        {ForumBtn, &TMainForm::ForumBtnClick},
        {FbBtn, &TMainForm::FbBtnClick},
        {StartBtn, &TMainForm::StartBtnClick},
        {FullCheckBtn, &TMainForm::FullCheckBtnClick},
        {engBtn, &TMainForm::engBtnClick},
        {secondlangBtn, &TMainForm::secondlangBtnClick},
        {WebsiteBtn, &TMainForm::WebsiteBtnClick},
        {AccountBtn, &TMainForm::AccountBtnClick},
        {DiscordBtn, &TMainForm::DiscordBtnClick},
        {DonateBtn, &TMainForm::DonateBtnClick},
    };
    for (const auto& [button, handler] : handlers) {
        connect(
            button, &TImage::clicked, this, [this, button, handler] { guarded([&] { (this->*handler)(button); }); });
    }
}

void TMainForm::loadStoredPictures(QWidget& control, const StoredControl& stored)
{
    if (isBackground() && !keepsControls_) {
        // The background shows the skin and frees its controls once it has it: their
        // pictures are decoded only when it keeps them (its set-up failed).
        requireStoredPictures(stored);
        return;
    }
    if (auto* button = qobject_cast<TImgBtn*>(&control)) {
        loadButtonPictures(*button, stored);
    } else if (auto* bar = qobject_cast<TALProgressBar*>(&control)) {
        loadBarPictures(*bar, stored);
    }
}

void TMainForm::keepStoredControls()
{
    keepsControls_ = true;
    const auto stored = storedForm::controls();
    for (size_t i = 0; i < controls_.size(); ++i) {
        loadStoredPictures(*controls_[i], stored[i]);
        if (auto* button = qobject_cast<TImgBtn*>(controls_[i]); button && !stored[i].enabled) {
            button->SetEnabled(false); // shows its disabled picture, now there
        }
    }
}

std::vector<QWidget*> TMainForm::storedControls() const
{
    return controls_;
}

void TMainForm::guarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& e) {
        platform::showException(e.what());
    }
}

// --- set-up

void TMainForm::FormCreate()
{
    if (isBackground()) {
        createBackground();
    } else {
        createForeground();
    }
}

void TMainForm::createBackground()
{
    LoadSettings();
    if (!AppSettings.noShortcut) {
        const auto executable = platform::Resources::executablePath();
        CreateDesktopIcon(executable.u16string(), AppSettings.shortcutName, executable.parent_path().u16string() + u"/",
            kShortcutDescription);
    }
    loadSkin();
    resize(backgroundPicture_.Width(), backgroundPicture_.Height());
    paintLayered(backgroundPicture_.image());
    freeControls();
}

void TMainForm::paintLayered(const QImage& picture)
{
    skinPicture_ = picture;
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    showLayered(compositingManagerRunning());
    // A compositing manager may start or end while the window is open; asking the
    // window system once a second costs one round trip.
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this] {
        if (const bool running = compositingManagerRunning(); running != composited_) {
            showLayered(running);
        }
    });
    watch->start(1000);
}

void TMainForm::showLayered(bool composited)
{
    composited_ = composited;
    if (composited) {
        layered_ = premultiplied(skinPicture_);
        // Fully transparent pixels let the mouse through to what lies behind.
        setMask(opaqueRegion(skinPicture_));
    } else {
        // Nothing blends the window with the desktop: a translucent pixel would show
        // its premultiplied colour, black for a shadow. Such pixels are cut away;
        // the fully opaque pixels left show the picture as it is (it is the solid
        // picture wherever the mask lets it show).
        static_assert(kSolidAlpha == 255);
        layered_ = skinPicture_;
        setMask(opaqueRegion(skinPicture_, {}, kSolidAlpha));
    }
    update();
}

void TMainForm::freeControls()
{
    fileBarPort_.reset();
    totalBarPort_.reset();
    startButtonPort_.reset();
    checkButtonPort_.reset();
    while (!controls_.empty()) {
        delete controls_.back();
        controls_.pop_back();
    }
    background = nullptr;
    file_progress = total_progress = nullptr;
    CloseBtn = MinBtn = ForumBtn = FbBtn = StartBtn = FullCheckBtn = nullptr;
    engBtn = secondlangBtn = WebsiteBtn = AccountBtn = DiscordBtn = DonateBtn = nullptr;
    downloadStatus = lblStatus = speedStatus = fileProgress = totalProgress = nullptr;
    Panel1 = nullptr;
}

void TMainForm::createForeground()
{
    loadForegroundPack();
    RegisterLanguageFonts();
    ApplyLanguage(u"");
    region_ = buildRegion();
    setMask(region_);
    applyColourKey();
    createTaskbar();
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    buildDragMask();
    createWebPanel();
    // The run competes with the first frame for the processor: it starts after it.
    startUpdateThread(false, true);
}

void TMainForm::loadForegroundPack()
{
    // Both windows read the same pack from the same resource: the foreground takes
    // the background's, already read, checked and unscrambled, and its decoded
    // background picture, which the first frame would otherwise wait for twice. The
    // background, painted, needs its pack no more.
    if (MainForm && MainForm != this && !MainForm->backgroundPicture_.image().isNull()) {
        pack = std::move(MainForm->pack);
        backgroundPicture_ = MainForm->backgroundPicture_;
        return;
    }
    loadSkin();
}

void TMainForm::beginReadingSkin()
{
    // Reading, checking and unscrambling the pack needs no window system: it runs
    // while the application object connects to it.
    packBeingRead() = std::async(std::launch::async, [] { return TPngPack(kPackResource); });
}

void TMainForm::beginDecodingSkin()
{
    if (!packBeingRead().valid()) {
        return;
    }
    skinBeingRead() = std::async(std::launch::async, [read = std::move(packBeingRead())]() mutable {
        ReadSkin skin{read.get(), {}};
        skin.pack.GetImage(kBackgroundImage, skin.background);
        return skin;
    });
}

void TMainForm::endReadingSkin()
{
    // Waits for reading that no window took, before the application object goes.
    skinBeingRead() = {};
    packBeingRead() = {};
}

void TMainForm::loadSkin()
{
    if (skinBeingRead().valid()) {
        // What the reading raised is raised here, as if this window had read it.
        ReadSkin skin = skinBeingRead().get();
        pack = std::move(skin.pack);
        backgroundPicture_ = std::move(skin.background);
        return;
    }
    pack.LoadFromResource(kPackResource);
    pack.GetImage(kBackgroundImage, backgroundPicture_);
}

QRegion TMainForm::buildRegion()
{
    background->Picture().Assign(backgroundPicture_);
    std::vector<RegionPart> parts;
    for (QWidget* control : controls_) {
        if (control->isHidden() || control == background) {
            continue;
        }
        RegionPart part{control->geometry(), {}};
        if (auto* button = qobject_cast<TImgBtn*>(control)) {
            const TPngImage* png = button->Picture().png();
            if (png && png->hasAlphaChannel()) {
                part.cutPicture = png->image();
            }
        }
        parts.push_back(std::move(part));
    }
    return ::windowRegion(rect(), Panel1->geometry(), parts);
}

void TMainForm::applyColourKey()
{
    // The form's white is the see-through colour: where nothing but the form's own
    // colour shows (the background picture's fully transparent pixels), the window
    // lets the eye and the mouse through.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    QImage rendered(size(), QImage::Format_RGB32);
    render(&rendered);
    setMask(cutColourKey(region_, rendered, qRgb(255, 255, 255)));
}

void TMainForm::createTaskbar()
{
    taskbarObject_ = createDesktopTaskbar(desktopEntryId(AppSettings.shortcutName));
    taskbar = taskbarObject_.get();
    if (taskbar) {
        taskbar->SetProgressState(TaskbarState::NoProgress);
    }
}

void TMainForm::buildDragMask()
{
    std::vector<QRect> areas;
    for (QWidget* control : controls_) {
        if (!control->isHidden() && controlTag(control) != 0 && !qobject_cast<TImgBtn*>(control)) {
            areas.push_back(control->geometry());
        }
    }
    dragMask = dragMaskImage(size(), areas);
}

void TMainForm::createWebPanel()
{
    browser = ::createWebPanel(this);
    browser->setBounds(Panel1->geometry());
    browser->setEvents({
        .documentComplete = [this](bool complete) { WebDocumentComplete(complete); },
        .beforeNavigate = [this](const std::u16string& address, bool& cancel) { WebBeforeNavigate2(address, cancel); },
        .newWindow = [this](bool& cancel) { WebNewWindow2(cancel); },
    });
    browser->setVisible(false);
}

DownloadSettings TMainForm::makeDownloadSettings(bool fullCheck)
{
    return DownloadSettings(AppSettings.updateUrl, AppSettings.clientPath, fullCheck, lblStatus, downloadStatus,
        speedStatus, fileBarPort_.get(), totalBarPort_.get(), startButtonPort_.get(), checkButtonPort_.get(),
        texts.get(), false, false);
}

void TMainForm::startUpdateThread(bool fullCheck, bool afterTheFirstFrame)
{
    const DownloadSettings settings = makeDownloadSettings(fullCheck);
    const ThreadLauncher& launcher = threadLauncher();
    auto next = launcher ? launcher(settings, &taskbar, &AppSettings.checkedUpTo)
                         : createSuspendedThread(settings, &taskbar, &AppSettings.checkedUpTo);
    if (thread && !runPending_) {
        waitServingMainThread(*thread);
    }
    thread = std::move(next); // a run that never started is dropped
    runPending_ = thread && afterTheFirstFrame;
    if (thread && !runPending_) {
        thread->Start();
    }
}

void TMainForm::startPendingRun()
{
    if (runPending_ && thread) {
        runPending_ = false;
        thread->Start();
    }
}

bool TMainForm::runActive() const
{
    return thread && !thread->Finished();
}

void TMainForm::centreOnScreen()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
    }
}

// --- painting, drag and move

void TMainForm::paintEvent(QPaintEvent* event)
{
    if (layered_.isNull()) {
        QWidget::paintEvent(event);
        if ((pendingStrips_ || runPending_) && isVisible()) {
            // After the first frame (not the colour key's rendering during the set-up)
            // the update run starts and the Start button's strips are decoded beside
            // the running window.
            QTimer::singleShot(0, this, [this] {
                startPendingRun();
                beginStripDecoding();
            });
        }
        return;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, layered_);
}

bool TMainForm::hitTestDrag(QPoint formPoint)
{
    if (!isEnabled() || QApplication::activeModalWidget()) {
        return false;
    }
    if (isBackground()) {
        dragArea = false;
        return true;
    }
    dragArea = isDragArea(dragMask, formPoint);
    return dragArea;
}

void TMainForm::pressInDragArea(QPoint globalPoint)
{
    // A click is no move: the window manager's move starts only once the pointer
    // has gone the platform's drag distance with the button held. A move started at
    // the press itself would outlive a quick release.
    pressPoint_ = globalPoint;
}

void TMainForm::beginDrag(QPoint pressPoint, QPoint globalPoint)
{
    following_ = false;
    dragOffset_ = pressPoint - pos();
    if (startWindowMove(*this, pressPoint)) {
        return;
    }
    // No window manager to move the window: follow the mouse ourselves.
    manualDrag_ = true;
    move(globalPoint - dragOffset_);
}

bool TMainForm::continueDrag(QMouseEvent& event)
{
    const QPoint globalPoint = event.globalPosition().toPoint();
    if (manualDrag_) {
        move(globalPoint - dragOffset_);
        return true;
    }
    if (!pressPoint_) {
        return false;
    }
    if (!(event.buttons() & Qt::LeftButton)) {
        pressPoint_.reset(); // the release went elsewhere
        return false;
    }
    if ((globalPoint - *pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        const QPoint pressPoint = *pressPoint_;
        pressPoint_.reset();
        beginDrag(pressPoint, globalPoint);
    }
    return true;
}

bool TMainForm::endDrag()
{
    const bool dragging = manualDrag_ || pressPoint_;
    manualDrag_ = false;
    pressPoint_.reset();
    return dragging;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || control->parentWidget() != this) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Enter:
        if (control == StartBtn) {
            guarded([this] { finishPackPictures(); }); // its look under the mouse
        }
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && hitTestDrag(control->mapTo(this, mouse->position().toPoint()))) {
            pressInDragArea(mouse->globalPosition().toPoint());
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        if (continueDrag(*static_cast<QMouseEvent*>(event))) {
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (endDrag()) {
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && hitTestDrag(event->position().toPoint())) {
        pressInDragArea(event->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(event);
}

void TMainForm::mouseMoveEvent(QMouseEvent* event)
{
    if (!continueDrag(*event)) {
        QWidget::mouseMoveEvent(event);
    }
}

void TMainForm::mouseReleaseEvent(QMouseEvent* event)
{
    endDrag();
    QWidget::mouseReleaseEvent(event);
}

void TMainForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!isEnabled()) {
        return;
    }
    if (following_) {
        // This window is being brought along by the other one; the window system may
        // report the positions on the way late, and they must not move the other back.
        if (event->pos() == followTarget_) {
            following_ = false;
        }
        return;
    }
    if (this == MainFormFG && !dragArea) {
        return; // moved by something other than a drag
    }
    TMainForm* other = (this == MainForm && MainFormFG) ? MainFormFG : MainForm;
    if (other && other != this) {
        other->followTo(pos());
    }
}

void TMainForm::followTo(QPoint topLeft)
{
    if (pos() != topLeft) {
        following_ = true;
        followTarget_ = topLeft;
        move(topLeft);
    }
    raisePair();
}

void TMainForm::raisePair()
{
    // The background owns the foreground, which therefore stays above it.
    if (MainForm) {
        MainForm->raise();
    }
    if (MainFormFG && MainFormFG->isVisible()) {
        MainFormFG->raise();
    }
}

void TMainForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isBackground() || !MainFormFG) {
        return;
    }
    // The owned foreground window is hidden and shown with its owner.
    if (windowState() & Qt::WindowMinimized) {
        if (MainFormFG->isVisible()) {
            MainFormFG->hide();
            hiddenWithOwner_ = true;
        }
    } else if (hiddenWithOwner_) {
        hiddenWithOwner_ = false;
        MainFormFG->move(pos());
        // A window manager that iconified the owned window with its owner left it
        // minimised; shown so, it would stay an icon.
        MainFormFG->setWindowState(MainFormFG->windowState() & ~Qt::WindowMinimized);
        // The window manager forgets the states of a window that is hidden.
        keepOffTaskbar(*MainFormFG);
        MainFormFG->show();
        raisePair();
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (isBackground() && event->isAccepted()) {
        // Closing the main window ends the program.
        QCoreApplication::quit();
    }
}
