#pragma once
// Block transfer of an instrument's memory as numbered Base64 lines.
//
// A read asks "000", parameters 1 and 476 and the memory range ("170"), then requests the
// range in blocks of 512 bytes ("152 addr count", answered by "153 nnnn <base64>" lines and
// a hello between blocks). A write sends each line of at most 54 bytes as "154 addr count"
// followed by "156 0000 <base64>" and waits for "155". The caller starts the transfer and
// calls step() until the progress (0 to 10000) reaches 10000 or stalls.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/AsciiTransportProtocol.h"
#include "comm/Base64.h"
#include "comm/LineClock.h"

class CDataTransfer {
public:
    virtual ~CDataTransfer() = default;
    virtual int startRead(CComPortInterface* port) = 0;
    virtual int startWrite(CComPortInterface* port) = 0;
    virtual int step() = 0;
    virtual unsigned char* getData(int* size) = 0;
    virtual void setData(const unsigned char* data, int size) = 0;
    virtual int getStatus() = 0;
    virtual int getConstant() = 0;
    virtual void setTransferType(unsigned type) = 0;
};

class CQELDataTransfer : public CDataTransfer {
public:
    static constexpr unsigned kBlockSize = 512;
    static constexpr std::size_t kReceiveSize = 4096;

    CQELDataTransfer() = default;
    ~CQELDataTransfer() override = default;
    CQELDataTransfer(const CQELDataTransfer&) = delete;
    CQELDataTransfer& operator=(const CQELDataTransfer&) = delete;

    int startRead(CComPortInterface* port) override;
    int startWrite(CComPortInterface* port) override;
    // One stage of the exchange; the progress.
    int step() override;
    // The bytes read; null after a completed write.
    unsigned char* getData(int* size) override;
    void setData(const unsigned char* data, int size) override;
    // 4 both 0x2000 and 0x4000 set in parameter 476, 3 only 0x2000, 1 other non-zero, 2 zero.
    int getStatus() override;
    int getConstant() override { return 1; }
    // 1/2 first/second half, 3 to 6 the quarters, any other type the whole range.
    void setTransferType(unsigned type) override;

    // The longest memory range a "171" answer may name (the largest instrument memory is
    // 24 KiB); a longer range, or one that runs past the 32-bit addresses, ends the transfer
    // before anything is allocated. Callers that know their memory may give less.
    static constexpr std::uint64_t kDefaultRangeLimit = 0x10000;
    void setRangeLimit(std::uint64_t length) { m_rangeLimit = length; }
    // The pause before each command and while the line drains (a sleep; the fuzz target
    // passes one that returns at once).
    using PauseFunction = void (*)(std::uint32_t ms);
    void setPause(PauseFunction pause) { m_pause = pause ? pause : &sleep; }
    // The clock the time-outs count on (the machine's tick count by default).
    void setClock(LineClock clock) { m_clock = clock; }
    // A damaged answer line (wrong checksum) is asked again this many times in a row.
    static constexpr int kMaxNakRepeats = 3;
    // A command the instrument rejects with a run of "NAK" goes out again, as the line
    // protocol repeats it: at most twice in a row.
    static constexpr int kMaxCommandRepeats = 2;

    // The transfer still runs (it ended when complete, failed, or never started).
    bool isActive() const { return m_state != 0; }
    // The transfer ended without its data: a failed send, an unreadable or empty range.
    bool hasFailed() const { return m_failed; }

private:
    static void sleep(std::uint32_t ms);
    std::uint32_t now() const { return m_clock.now(); }
    std::uint32_t since(std::uint32_t t) const { return platform::ticksSince(t, now()); }
    int fillReceiveBuffer();
    bool parseRange(const std::string& line, unsigned& start, unsigned& length) const;
    bool sendCmd(std::string command);
    std::string getAnswer();
    bool requestBlock(unsigned offset);
    void stepHello(int next);
    void stepHelloAnswer();
    void stepHighestParameter();
    void stepMemoryFlags();
    void stepRange();
    void stepReceive();
    void stepBetweenBlocks();
    void stepWriteLine();
    void stepAcknowledge();
    void startRange(unsigned start, unsigned length);
    void fail() {
        m_state = 0;
        m_failed = true;
    }

    int m_direction = 0;  // 1 write, 2 read
    int m_state = 0;
    CComPortInterface* m_port = nullptr;
    int m_progress = 0;
    unsigned m_startAddress = 0;
    unsigned m_length = 0;
    int m_quarter = 0;
    unsigned m_parameter1 = 0;
    unsigned m_memoryFlags = 0;
    char m_receive[kReceiveSize] = {};
    std::size_t m_receiveLength = 0;
    std::string m_pendingLine;  // a line begun, its end not yet received
    bool m_overlong = false;    // inside a line that outgrew the buffer, until its line end
    int m_nakCount = 0;
    std::string m_lastCommand;  // the last command line sent, without its line end
    int m_rejections = 0;       // NAK runs in a row from the instrument
    std::uint64_t m_rangeLimit = kDefaultRangeLimit;
    PauseFunction m_pause = &sleep;
    LineClock m_clock{};
    std::unique_ptr<CBase64> m_codec;
    std::vector<unsigned char> m_data;
    int m_dataSize = 0;
    int m_linesLeft = 0;
    unsigned m_bytesWritten = 0;
    int m_share = 0;
    bool m_failed = false;

    // Bookkeeping of the running exchange.
    std::uint32_t m_helloTime = 0;
    std::uint32_t m_requestTime = 0;
    int m_retryCount = 0;
    unsigned m_requestedTotal = 0;
    unsigned m_currentBlock = 0;  // bytes asked by the last "152"
    std::vector<std::string> m_pendingLines;
    unsigned m_pendingBytes = 0;
    std::string m_lastRequest;
    std::string m_lastAddressCommand;
};
