#include "app/Application.h"

#include "app/DesktopWindow.h"
#include "app/Fonts.h"
#include "app/MainWnd.h"
#include "app/QtHost.h"

#include "engine/FolderLock.h"
#include "engine/SelfUpdate.h"
#include "platform/Host.h"

#include <QApplication>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// Destroys the windows in the order the program ends with: the foreground
// (whose update thread is waited for) before the background.
void destroyWindows()
{
    delete MainFormFG;
    delete MainForm;
}

} // namespace

int runLauncher(int argc, char** argv)
{
    // The two windows place themselves, which only X11 lets a program do.
    preferX11InWaylandSessions();
    TMainForm::beginReadingSkin();
    QApplication application(argc, argv);
    TMainForm::beginDecodingSkin();
    // The system's fonts are read while the skin is, not when the first text needs them.
    const std::future<void> fontDatabase = loadFontDatabase();
    // The program ends when its main window closes, not when the last one hides.
    application.setQuitOnLastWindowClosed(false);
    QtMainThread mainThreadCalls;
    QtHost host(mainThreadCalls);
    platform::Host* previousHost = platform::setHost(&host);
    MainThread* previousMainThread = setMainThread(&mainThreadCalls);
    // The self-update hands over and asks the application to end: the event loop
    // quits and the windows are destroyed in order.
    setTerminateApplication([] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
    // One launcher per game folder: a second one says so and ends.
    std::error_code noFolder; // a folder that cannot be named is not locked
    const auto folderLock = claimGameFolder(std::filesystem::current_path(noFolder));
    if (!folderLock) {
        TMainForm::endReadingSkin();
        setTerminateApplication({});
        setMainThread(previousMainThread);
        platform::setHost(previousHost);
        return 0;
    }
    try {
        new TMainForm(MainForm);
        new TMainForm(MainFormFG, MainForm);
        QApplication::exec();
    } catch (const std::exception& e) {
        platform::showException(e.what());
    } catch (...) {
        platform::showException("");
    }
    destroyWindows();
    TMainForm::endReadingSkin();
    setTerminateApplication({});
    setMainThread(previousMainThread);
    platform::setHost(previousHost);
    return 0;
}
