// A program that updates itself as the launcher does: it runs one update against
// the address in url.txt of its working folder, and logs how the run ended to
// probe.log there. The self-update test starts an old build of it and waits for
// the new build, started by the hand-over script, to log its own run.

#include "engine/HeadlessWindow.h"
#include "platform/Files.h"
#include "platform/Resources.h"
#include "platform/Text.h"

#include <fstream>
#include <string>

int main()
{
    std::string url = platform::readFile("url.txt").value_or("");
    while (!url.empty() && (url.back() == '\n' || url.back() == '\r'))
        url.pop_back();

    HeadlessWindow window;
    int tag = 0;
    UpdateOutcome::Result result = UpdateOutcome::Result::failed;
    {
        const auto thread = window.makeThread(false, platform::utf8ToUtf16(url), u"system\\client", false);
        thread->WaitFor();
        tag = window.status.Tag();
        result = thread->outcome.result;
    }
    std::ofstream log("probe.log", std::ios::app);
    const auto size = std::filesystem::file_size(platform::Resources::executablePath());
    if (result == UpdateOutcome::Result::selfUpdateHandedOver)
        log << "handed over, size " << size << "\n";
    else
        log << "run ended, tag " << tag << ", size " << size << "\n";
    return 0;
}
