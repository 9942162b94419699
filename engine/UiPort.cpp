#include "engine/UiPort.h"

namespace {

// Without a window loop the calling thread is the only one that touches the ports.
class DirectRunner : public MainThread
{
public:
    void synchronize(const std::function<void()>& call) override { call(); }
    void queue(std::function<void()> call) override { call(); }
};

DirectRunner directRunner;
std::atomic<MainThread*> installed{nullptr};

} // namespace

MainThread& mainThread()
{
    MainThread* m = installed.load();
    return m ? *m : directRunner;
}

MainThread* setMainThread(MainThread* m)
{
    return installed.exchange(m);
}
