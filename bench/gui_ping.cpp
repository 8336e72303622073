// How long a program's GUI thread leaves its windows unanswered, seen from outside: sends the
// EWMH ping (a WM_PROTOCOLS client message with _NET_WM_PING) to one of its top-level windows
// every few milliseconds; a Qt program answers it from its GUI thread's event loop by sending it
// back to the root window. A ping waits for its answer as long as that thread is busy.
// It also notes every top-level window mapped or unmapped, with its name.
//
// Usage:
//   gui_ping watch <window id> <log> [interval ms = 20]
//       pings until SIGTERM/SIGINT, then prints the longest freeze; the log has one line per
//       event, times in seconds since the epoch (the clock of `date +%s.%N`):
//         P <seq> <sent>                 a ping sent
//         A <seq> <sent> <answered>      its answer
//         M <time> <window> <o|n> <name> a top-level window mapped (o: override-redirect)
//         U <time> <window>              a top-level window unmapped
//   gui_ping freeze <log> <t1> <t2>
//       prints "<longest ms> <its start> <in all ms>": the longest freeze within [t1, t2], the
//       longest a ping sent up to t2 waited for its answer, counted only within the interval (a
//       ping still unanswered waits until t2 or now); and the time within the interval that
//       pings waiting over 100 ms cover, the freezes in all. Both miss up to one interval.
//   gui_ping mapped <log> <t1> <regex> <timeout s>
//       waits until a window whose name matches the regex is mapped at t1 or later (override-
//       redirect windows, menus and tooltips, excluded); prints "<time> <window> <name>"
//   gui_ping clipboard
//       prints the text of the CLIPBOARD selection (a Qt message box puts its text there on Ctrl+C)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

double now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

std::string windowName(Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False, utf8, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (name.empty()) {
        char* plain = nullptr;
        if (XFetchName(display, window, &plain) && plain) {
            name = plain;
            XFree(plain);
        }
    }
    std::replace(name.begin(), name.end(), '\n', ' ');
    return name;
}

int watch(const char* windowText, const char* logPath, int intervalMs) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "gui_ping: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreXErrors);
    const Window target = std::strtoul(windowText, nullptr, 0);
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // The answer goes to the root window with StructureNotify or SubstructureNotify; both give
    // the map and unmap of top-level windows too.
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
    std::FILE* log = std::fopen(logPath, "w");
    if (!log) {
        std::fprintf(stderr, "gui_ping: cannot write %s\n", logPath);
        return 2;
    }
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    std::signal(SIGINT, [](int) { g_stop = 1; });

    std::map<long, double> waiting;  // unanswered pings by sequence number
    long seq = 0;
    double longest = 0, longestFrom = 0, next = now();
    const int fd = ConnectionNumber(display);
    while (!g_stop) {
        const double t = now();
        if (t >= next) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = target;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(ping);
            e.xclient.data.l[1] = ++seq;  // the timestamp field; the answer carries it back
            e.xclient.data.l[2] = static_cast<long>(target);
            XSendEvent(display, target, False, NoEventMask, &e);
            XFlush(display);
            waiting[seq] = t;
            std::fprintf(log, "P %ld %.6f\n", seq, t);
            next = std::max(next + intervalMs / 1000.0, t);
        }
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            const double at = now();
            if (e.type == ClientMessage && e.xclient.message_type == protocols &&
                static_cast<Atom>(e.xclient.data.l[0]) == ping) {
                auto it = waiting.find(e.xclient.data.l[1]);
                if (it == waiting.end()) continue;
                std::fprintf(log, "A %ld %.6f %.6f\n", it->first, it->second, at);
                if (at - it->second > longest) longest = at - it->second, longestFrom = it->second;
                waiting.erase(it);
            } else if (e.type == MapNotify && e.xmap.event == root) {
                std::fprintf(log, "M %.6f 0x%lx %c %s\n", at, e.xmap.window, e.xmap.override_redirect ? 'o' : 'n',
                             windowName(display, e.xmap.window).c_str());
            } else if (e.type == UnmapNotify && e.xunmap.event == root) {
                std::fprintf(log, "U %.6f 0x%lx\n", at, e.xunmap.window);
            }
        }
        std::fflush(log);
        const double wait = std::max(0.0, next - now());
        timeval tv{static_cast<time_t>(wait), static_cast<suseconds_t>((wait - static_cast<double>(static_cast<time_t>(wait))) * 1e6)};
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        select(fd + 1, &set, nullptr, nullptr, &tv);
    }
    const double end = now();
    for (const auto& [s, sent] : waiting)
        if (end - sent > longest) longest = end - sent, longestFrom = sent;
    std::fclose(log);
    std::printf("pings: %ld, longest freeze: %.0f ms from %.6f%s\n", seq, longest * 1000, longestFrom,
                waiting.empty() ? "" : " (pings unanswered at the end)");
    XCloseDisplay(display);
    return 0;
}

int freeze(const char* logPath, double t1, double t2) {
    std::ifstream in(logPath);
    std::map<long, std::pair<double, double>> pings;  // sent, answered (0: not yet)
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        char kind = 0;
        long seq = 0;
        double sent = 0, answered = 0;
        fields >> kind >> seq >> sent;
        if (kind == 'P') pings.emplace(seq, std::make_pair(sent, 0.0));
        if (kind == 'A' && fields >> answered) pings[seq] = {sent, answered};
    }
    const double until = std::min(t2, now());
    double longest = 0, from = 0;
    std::vector<std::pair<double, double>> stalls;  // the waits of over 100 ms, within [t1, t2]
    for (const auto& [seq, p] : pings) {
        if (p.first > t2) continue;
        const double start = std::max(p.first, t1), stop = std::min(p.second > 0 ? p.second : until, t2);
        if (stop - start > longest) longest = stop - start, from = start;
        if (stop - p.first > 0.1 && stop > start) stalls.emplace_back(start, stop);
    }
    std::sort(stalls.begin(), stalls.end());
    double total = 0, reach = t1;
    for (const auto& [start, stop] : stalls) {
        total += std::max(0.0, stop - std::max(start, reach));
        reach = std::max(reach, stop);
    }
    std::printf("%.0f %.6f %.0f\n", longest * 1000, from, total * 1000);
    return pings.empty() ? 1 : 0;
}

int mapped(const char* logPath, double t1, const char* pattern, double timeout) {
    const std::regex wanted(pattern);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    std::streamoff offset = 0;
    for (;;) {
        std::ifstream in(logPath);
        in.seekg(offset);
        for (std::string line; std::getline(in, line);) {
            if (in.eof()) break;  // a line still being written: read again next time
            offset += static_cast<std::streamoff>(line.size()) + 1;
            std::istringstream fields(line);
            char kind = 0, redirect = 0;
            double at = 0;
            std::string window, name;
            fields >> kind >> at >> window >> redirect;
            std::getline(fields >> std::ws, name);
            if (kind == 'M' && redirect == 'n' && at >= t1 && std::regex_search(name, wanted)) {
                std::printf("%.6f %s %s\n", at, window.c_str(), name.c_str());
                return 0;
            }
        }
        if (std::chrono::steady_clock::now() > bound) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int clipboard() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    const Window me = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(display, "GUI_PING_CLIP", False);
    XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, "UTF8_STRING", False),
                      property, me, CurrentTime);
    XFlush(display);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < bound) {
        XEvent e;
        if (!XCheckTypedWindowEvent(display, me, SelectionNotify, &e)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (e.xselection.property == None) return 1;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, me, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data) {
            std::fwrite(data, 1, count, stdout);
            XFree(data);
        }
        XCloseDisplay(display);
        return 0;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "watch" && (argc == 4 || argc == 5)) return watch(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 20);
    if (mode == "freeze" && argc == 5) return freeze(argv[2], std::atof(argv[3]), std::atof(argv[4]));
    if (mode == "mapped" && argc == 6) return mapped(argv[2], std::atof(argv[3]), argv[4], std::atof(argv[5]));
    if (mode == "clipboard" && argc == 2) return clipboard();
    std::fprintf(stderr,
                 "usage: gui_ping watch <window id> <log> [interval ms] | freeze <log> <t1> <t2> |\n"
                 "       mapped <log> <t1> <regex> <timeout s> | clipboard\n");
    return 2;
}
