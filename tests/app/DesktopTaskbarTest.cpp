// The taskbar progress as the desktop's launcher-entry signal on a session bus of
// the test's own.

#include "app/DesktopTaskbar.h"
#include "support/Run.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(LauncherEntry, ProgressIsAFractionOfOne)
{
    struct Case
    {
        uint64_t completed;
        uint64_t total;
        double progress;
        bool visible;
    };
    // Progress is completed over total, capped at 1, so 100/400 gives 0.25 and 500/400 gives 1.0.
    // A total of 0 gives 0 and hides the bar rather than dividing by zero.
    const std::array cases = {
        Case{0, 400, 0.0, true},
        Case{100, 400, 0.25, true},
        Case{400, 400, 1.0, true},
        Case{500, 400, 1.0, true},
        Case{5, 0, 0.0, false},
    };
    for (const Case& c : cases) {
        const QVariantMap p = launcherEntryProgress(c.completed, c.total);
        EXPECT_DOUBLE_EQ(p.value("progress").toDouble(), c.progress) << c.completed << "/" << c.total;
        EXPECT_EQ(p.value("progress-visible").toBool(), c.visible) << c.completed << "/" << c.total;
    }
    EXPECT_FALSE(launcherEntryState(TaskbarState::NoProgress).value("progress-visible").toBool());
    EXPECT_TRUE(launcherEntryState(TaskbarState::Normal).value("progress-visible").toBool());
    EXPECT_EQ(launcherEntryUri(u"Play Brindleway"), "application://Play Brindleway.desktop");
}

// Records each Update signal's URI and properties in arrival order, for the test to read after
// pumping events.
class Listener : public QObject
{
    Q_OBJECT

public:
    QStringList uris;
    QList<QVariantMap> updates;

public slots:
    void onUpdate(const QString& uri, const QVariantMap& properties)
    {
        uris << uri;
        updates << properties;
    }
};

// A session bus daemon started for one test and ended with it.
class PrivateBus
{
public:
    PrivateBus()
    {
        StartOptions streams;
        // Standard output is piped so the two printed lines can be read; error output is thrown
        // away.
        streams.outputPipe = true;
        streams.error = "/dev/null";
        std::unique_ptr<ChildProcess> starter;
        try {
            starter = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session",
                                                         "--fork", "--print-address=1", "--print-pid=1"},
                streams);
        } catch (const std::runtime_error&) {
            // If dbus-daemon cannot be started, address stays empty and pid stays 0, and the test
            // takes that as its cue to skip.
            return;
        }
        // With --print-address=1 and --print-pid=1, the daemon writes the bus address and then its
        // pid to standard output, in that order.
        address = QString::fromStdString(starter->readLine()).trimmed();
        const std::string pidLine = starter->readLine();
        if (!pidLine.empty()) {
            pid = std::stoi(pidLine);
        }
        // The daemon runs on in a process of its own.
        starter->closeOutput();
        // Waiting reaps only the starting process. Because --fork detaches the daemon, the
        // destructor must end it by its pid.
        starter->wait();
    }
    ~PrivateBus()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
        }
    }
    QString address;
    int pid = 0;
};

TEST(DesktopTaskbar, IsNullWithoutASessionBus)
{
    // No session bus address is set here, and createDesktopTaskbar must then return null rather
    // than throw.
    EXPECT_EQ(createDesktopTaskbar(u"Brindleway"), nullptr);
}

TEST(DesktopTaskbar, SendsTheProgressAsLauncherEntryUpdates)
{
    PrivateBus bus;
    if (bus.address.isEmpty() || bus.pid <= 0) {
        GTEST_SKIP() << "no dbus-daemon";
    }
    QDBusConnection listenerBus = QDBusConnection::connectToBus(bus.address, "taskbar-listener");
    ASSERT_TRUE(listenerBus.isConnected());
    Listener listener;
    ASSERT_TRUE(listenerBus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", &listener,
        SLOT(onUpdate(QString, QVariantMap))));

    // The variable is set only around the creation, so the taskbar connects to the private bus and
    // later code sees no session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toLocal8Bit());
    auto taskbar = createDesktopTaskbar(u"Play Brindleway");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(taskbar, nullptr);
    taskbar->SetProgressState(TaskbarState::NoProgress);
    taskbar->SetProgressValue(100, 400);

    QElapsedTimer timer;
    timer.start();
    // Signals arrive through the event loop, so events are processed for up to five seconds until
    // both updates are in.
    while (listener.updates.size() < 2 && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_EQ(listener.updates.size(), 2);
    EXPECT_EQ(listener.uris.value(0), "application://Play Brindleway.desktop");
    // The first update comes from NoProgress and hides the bar. The second comes from 100 of 400
    // and shows 0.25.
    EXPECT_FALSE(listener.updates[0].value("progress-visible").toBool());
    EXPECT_TRUE(listener.updates[1].value("progress-visible").toBool());
    EXPECT_DOUBLE_EQ(listener.updates[1].value("progress").toDouble(), 0.25);
    // The named connection is dropped so a later test can use the same name.
    QDBusConnection::disconnectFromBus("taskbar-listener");
}

} // namespace

#include "DesktopTaskbarTest.moc"
