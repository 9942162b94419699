/*
 * Sends taskbar progress as D-Bus signals on the session bus. createDesktopTaskbar checks that a
 * bus is reachable and connected. DBusTaskbar then turns each progress or state call into an
 * Update signal that carries the entry URI and a property map built by the free functions below.
 * Nothing but the bus and the URI is kept between calls.
 */
#include "app/DesktopTaskbar.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantList>

#include <string>

namespace {

const QString kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

class DBusTaskbar : public TaskbarPort
{
public:
    DBusTaskbar(QDBusConnection bus, QString uri) : bus_(std::move(bus)), uri_(std::move(uri)) { }

    void SetProgressValue(uint64_t completed, uint64_t total) override
    {
        send(launcherEntryProgress(completed, total));
    }

    void SetProgressState(TaskbarState state) override { send(launcherEntryState(state)); }

private:
    void send(const QVariantMap& properties)
    {
        // The object path ends in this process's id, so signals from two running launchers stay
        // apart.
        const QString path =
            QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(QCoreApplication::applicationPid());
        QDBusMessage signal = QDBusMessage::createSignal(path, kInterface, QStringLiteral("Update"));
        signal << uri_ << properties;
        bus_.send(signal);
    }

    QDBusConnection bus_;
    QString uri_;
};

} // namespace

QVariantMap launcherEntryProgress(uint64_t completed, uint64_t total)
{
    if (total == 0) {
        return {{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), false}};
    }
    // For example, 30 of 120 gives 0.25, and 130 of 120 is held at 1.0.
    const double progress = completed >= total ? 1.0 : static_cast<double>(completed) / static_cast<double>(total);
    return {{QStringLiteral("progress"), progress}, {QStringLiteral("progress-visible"), true}};
}

QVariantMap launcherEntryState(TaskbarState state)
{
    // Only visibility is sent here; no progress value goes with a state change.
    return {{QStringLiteral("progress-visible"), state != TaskbarState::NoProgress}};
}

QString launcherEntryUri(std::u16string_view desktopId)
{
    const QString name =
        desktopId.empty() ? QCoreApplication::applicationName() : QString::fromStdU16String(std::u16string(desktopId));
    return QStringLiteral("application://%1.desktop").arg(name);
}

std::unique_ptr<TaskbarPort> createDesktopTaskbar(std::u16string_view desktopId)
{
    // Only a bus the session already has: no bus is started for the launcher.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // Without an address variable, the bus socket under XDG_RUNTIME_DIR must exist.
    if (address.isEmpty() && (runtime.isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(runtime) + "/bus"))) {
        return nullptr;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return nullptr;
    }
    return std::make_unique<DBusTaskbar>(bus, launcherEntryUri(desktopId));
}
