// Second process for the services tests.
//   lock <name>            takes the named lock, prints "locked" or "busy", holds it until stdin ends
//   instance <id> [show]   prints the single-instance result (and the message of a refused
//                          start); a first instance then answers
//                          activation requests ("show": the window is found) until stdin ends
//   paces -                prints the test pace and the held-file pace the program runs at
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <string>

#include "platform/TestPace.h"
#include "services/Lockfile.h"
#include "services/SingleInstance.h"
#include "services/ZynLanguageFormatter.h"

namespace {

void waitForStdinEnd() {
    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
}

void say(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string cmd = argv[1];
    if (cmd == "lock") {
        MFCLockfile lock(argv[2]);
        say(lock.isUnlocked() ? "busy" : "locked");
        waitForStdinEnd();
        return 0;
    }
    if (cmd == "paces") {
        say("test pace " + std::to_string(platform::testPace()) + ", held-file pace " +
            std::to_string(platform::heldFilePace()));
        return 0;
    }
    if (cmd == "instance") {
        QCoreApplication app(argc, argv);
        bool show = argc > 3 && std::string(argv[3]) == "show";
        SingleInstance* si = SingleInstance::getInstance(std::string("Qel++_instance") + argv[2]);
        int result = si->activateRunningInstance();
        if (result != 0) {
            say("result=" + std::to_string(result));
            if (result == 2) say(ZynLanguageFormatter::getInstance()->getString(33607));
            return result;
        }
        si->setActivationHandler([show] {
            say("activated");
            return show;
        });
        QSocketNotifier stdinEnd(0, QSocketNotifier::Read);
        QObject::connect(&stdinEnd, &QSocketNotifier::activated, [&] {
            char buf[64];
            if (read(0, buf, sizeof buf) <= 0) app.quit();
        });
        say("result=0");
        int rc = app.exec();
        SingleInstance::destroyInstance();
        return rc;
    }
    return 2;
}
