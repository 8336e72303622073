/*
 * Settles by a lock file which process is the first of its name, and turns program arguments into
 * an instance id, a file name and two paces. The constructor decides the role: with the lock it
 * listens on a socket and answer() serves each caller through the activation handler, without it
 * activateRunningInstance() acts as the client. Both sides derive the socket path from m_name and
 * exchange one line each way. The argument parser holds its own state and is independent of the
 * lock.
 */
#include "services/SingleInstance.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <cctype>
#include <optional>
#include <string_view>

#include "platform/TestPace.h"
#include "services/Lockfile.h"

namespace {
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 1000;
}  // namespace

SingleInstance::SingleInstance(const std::string& name) : m_name(name) {
    if (m_name.empty()) return;
    m_lockFd = tryLockFile(MFCLockfile::lockDirectory() + m_name);
    if (m_lockFd < 0) return;
    // The lock is ours, so a socket left by a crashed process can go.
    QString path = QString::fromStdString(socketPath());
    // On Unix, listen() fails while a file already stands at the path.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    // Set before listen(), because the access rights are applied when the socket is created.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(path)) {
        QObject::connect(m_server.get(), &QLocalServer::newConnection, [this] { answer(); });
    }
}

SingleInstance::~SingleInstance() {
    // The server goes first: closing the descriptor lets another process take the lock and listen
    // on the same path, and a server closed after that could remove the newcomer's socket file.
    m_server.reset();
    if (m_lockFd >= 0) ::close(m_lockFd);
}

std::string SingleInstance::socketPath() const {
    return MFCLockfile::lockDirectory() + m_name + ".sock";
}

void SingleInstance::setActivationHandler(std::function<bool()> handler) {
    m_handler = std::move(handler);
}

void SingleInstance::answer() {
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QLocalSocket* peer = m_server->nextPendingConnection()) {
        QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
            // A request may arrive in pieces; an incomplete line stays buffered until the next
            // readyRead.
            if (!peer->canReadLine()) return;
            QByteArray request = peer->readLine().trimmed();
            bool shown = request == "activate" && m_handler && m_handler();
            peer->write(shown ? "1\n" : "2\n");
            peer->flush();
            peer->disconnectFromServer();
        });
    }
}

int SingleInstance::activateRunningInstance() {
    if (m_lockFd >= 0) return 0;
    if (m_name.empty()) return 2;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath()));
    if (!socket.waitForConnected(kConnectMs)) return 2;
    socket.write("activate\n");
    socket.flush();
    // The reply is gathered up to its newline, and each wait gets the full kAnswerMs again. A
    // timeout with nothing received ends as 2.
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(kAnswerMs)) reply += socket.readAll();
    return reply.trimmed() == "1" ? 1 : 2;
}

bool SingleInstance::isMainWindowTitle(const std::string& title) {
    if (title.rfind("Qel++", 0) != 0) return false;
    return title == "Qel++" || title.find(".qdb") != std::string::npos;
}

// --- MyCommandLineInfo --------------------------------------------------------------------

bool MyCommandLineInfo::takePaceOption(const std::string& param, const char* name, std::uint32_t most,
                                       std::optional<std::uint32_t>& pace) {
    const std::string_view option(name);
    const std::size_t eq = param.find('=');
    const std::string given = param.substr(0, eq);
    if (given.size() != option.size()) return false;
    for (std::size_t i = 0; i < option.size(); ++i) {
        // Only the typed side is lowered, so `name` has to be passed in lower case.
        if (std::tolower(static_cast<unsigned char>(given[i])) != option[i]) return false;
    }
    const std::string value = eq == std::string::npos ? std::string() : param.substr(eq + 1);
    const std::optional<std::uint32_t> taken = platform::paceFromText(value, most);
    // A refused value still fills the optional, which is how namesTestPace() can be true while the
    // pace is 1.
    pace = taken.value_or(1);
    if (!taken) {
        m_refused.push_back("-" + std::string(option) + "=" + value + " refused: a whole number from 1 to " +
                            std::to_string(most) + " is needed; the pace stays 1");
    }
    return true;
}

void MyCommandLineInfo::ParseParam(const std::string& param, bool isFlag, bool isLast) {
    if (isFlag && (takePaceOption(param, "-testpace", platform::kMostTestPace, m_testPace) ||
                   takePaceOption(param, "-heldfilepace", platform::kMostHeldFilePace, m_heldFilePace))) {
        return;
    }
    static const std::string option = "-instanceid";
    bool isOption = isFlag && param.size() >= option.size();
    for (std::size_t i = 0; isOption && i < option.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(param[i])) != option[i]) isOption = false;
    }
    if (isOption) {
        auto eq = param.find('=');
        if (eq == std::string::npos) return;
        for (std::size_t i = eq + 1; i < param.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(param[i]);
            // Other characters are dropped, not refused: "a/b-1" gives "ab1". The test against 128
            // keeps the locale from letting further bytes through.
            if ((c < 128 && std::isalnum(c)) || c == '.' || c == '_') m_instanceId += static_cast<char>(c);
        }
        return;
    }
    if (!isFlag && m_fileName.empty()) m_fileName = param;
}

void MyCommandLineInfo::parse(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Just one character is cut off afterwards, so "--instanceid=7" and "/-instanceid=7" both
        // arrive as "-instanceid=7", while "/home/a.qdb" stays whole.
        bool isFlag = !a.empty() && (a[0] == '-' || (a[0] == '/' && a.size() > 1 && a[1] == '-'));
        ParseParam(isFlag ? a.substr(1) : a, isFlag, i + 1 == args.size());
    }
}
