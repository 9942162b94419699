// The launcher's first frame: the launcher's own entry sequence (application
// object, both windows, event loop) with the resources and settings of a built
// launcher file, ending the process once both windows have painted once.
//   first_frame_launcher LAUNCHER
// The launcher file is read as the running launcher reads its own executable.

#include "first_frame.h"

#include "app/Application.h"
#include "app/MainWnd.h"
#include "platform/Resources.h"

#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<FirstFrameExit> firstFrameExit;

// Runs when the entry sequence has made the application object.
void watchFirstFrame()
{
    firstFrameExit = std::make_unique<FirstFrameExit>(
        [](QWidget* window) { return qobject_cast<TMainForm*>(window) != nullptr; }, 2);
    QCoreApplication::instance()->installEventFilter(firstFrameExit.get());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchFirstFrame)

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: first_frame_launcher LAUNCHER\n", stderr);
        return 2;
    }
    platform::Resources::setSource(argv[1]);
    char* args[] = {argv[0], nullptr};
    int count = 1;
    return runLauncher(count, args);
}
