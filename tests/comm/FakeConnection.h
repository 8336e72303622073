/*
 * Plays the far side of a line from memory: a test queues bytes, the code under test reads them,
 * and what it writes is kept for checking. Nothing here waits, so an empty queue reads as an
 * immediate time-out.
 */
#pragma once
// A connection that hands out scripted chunks, one per read, and records what was written.

#include <deque>
#include <functional>
#include <string>

#include "comm/Connection.h"

namespace testsupport {

class FakeConnection : public CConnectionInterface {
public:
    bool open(const std::string& text) override {
        opened = text;
        return true;
    }
    void close() override { ++closes; }
    int read(char* buffer, std::uint32_t count, int) override {
        ++reads;
        if (chunks.empty()) return 0;
        std::string& c = chunks.front();
        // With overdeliver, the buffer needs room for count + 1 bytes.
        std::size_t n = std::min<std::size_t>(c.size(), overdeliver ? count + 1 : count);
        c.copy(buffer, n);
        // A chunk longer than the request stays queued: 10 bytes read 4 at a time come as 4, 4, 2.
        if (n < c.size())
            c.erase(0, n);
        else
            chunks.pop_front();
        return static_cast<int>(n);
    }
    int write(const char* data, std::int32_t count, int timeoutMs) override {
        written += std::string(data, static_cast<std::size_t>(count));
        lastTimeout = timeoutMs;
        // Runs even when the write is to fail, and may queue the answer for the next read.
        if (onWrite) onWrite(std::string(data, static_cast<std::size_t>(count)));
        return failWrites ? 0 : count;
    }
    void flush() override { ++flushes; }
    ConnectionSettings getSettings() override { return ConnectionSettings("FAKE", 4800); }

    std::deque<std::string> chunks;
    std::string written;
    std::string opened;
    std::function<void(const std::string&)> onWrite;
    bool failWrites = false;
    bool overdeliver = false;  // a broken driver: hands out a byte more than asked
    int reads = 0, closes = 0, flushes = 0, lastTimeout = 0;
};

}  // namespace testsupport
