/*
 * Holds a logind sleep inhibitor while the caller needs the system awake and turns logind's two
 * signals into the events of the handler. createPowerManagement picks this implementation only
 * when logind is registered on the system bus; otherwise callers get one whose methods do nothing.
 * The signals are connected in the constructor, but reach nobody until setEventHandler has stored
 * a handler.
 */
#include "shell/PowerManagement.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include "DBCommon/Logger.h"

namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kManager = "org.freedesktop.login1.Manager";
constexpr int kCallTimeoutMs = 2000;

// A "sleep" inhibitor of mode "block" while the system is required; logind's
// PrepareForSleep signal as the suspend and resume events, PrepareForShutdown as the end
// of the session.
class CLogindPowerManagement : public QObject, public CPowerManagementInterface {
    Q_OBJECT

public:
    CLogindPowerManagement() {
        QDBusConnection::systemBus().connect(kService, kPath, kManager, "PrepareForSleep", this,
                                             SLOT(prepareForSleep(bool)));
        QDBusConnection::systemBus().connect(kService, kPath, kManager, "PrepareForShutdown", this,
                                             SLOT(prepareForShutdown(bool)));
    }

    void setSystemRequired(bool on) override {
        if (!on) {
            m_inhibitor = QDBusUnixFileDescriptor();  // closing the descriptor ends the inhibition
            return;
        }
        // Requests are not counted: a second On keeps the descriptor already held, and a single
        // Off ends the inhibition after however many Ons.
        if (m_inhibitor.isValid()) return;
        QDBusInterface manager(kService, kPath, kManager, QDBusConnection::systemBus());
        // The call blocks the calling thread, so it is cut off after 2000 ms.
        manager.setTimeout(kCallTimeoutMs);
        QDBusReply<QDBusUnixFileDescriptor> reply =
            manager.call("Inhibit", "sleep", "Qel++", "A device is measuring", "block");
        if (reply.isValid()) {
            m_inhibitor = reply.value();
        } else {
            // The descriptor stays invalid after a refusal, so the next On asks logind again.
            ZYN_LOG(LoggerInterface::WARN, "CLogindPowerManagement::setSystemRequired",
                    "Ruhezustand kann nicht verhindert werden: " + reply.error().message().toStdString());
        }
    }

    void setEventHandler(EventHandler handler) override { m_handler = std::move(handler); }

private slots:
    void prepareForSleep(bool sleeping) {
        if (m_handler) m_handler(sleeping ? Suspend : Resume);
    }
    void prepareForShutdown(bool ending) {
        // logind also sends false, when a shutdown is no longer pending; that is no session end
        // and is dropped.
        if (ending && m_handler) m_handler(SessionEnd);
    }

private:
    QDBusUnixFileDescriptor m_inhibitor;
    EventHandler m_handler;
};

}  // namespace

std::unique_ptr<CPowerManagementInterface> createPowerManagement() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService)) {
        return std::make_unique<CLogindPowerManagement>();
    }
    return std::make_unique<CNoPowerManagement>();
}

#include "PowerManagement.moc"
