#pragma once
// Reading an instrument's data memory over a line: the number of stored records, the search
// for the records after a time, the records in blocks of ten, and the result lines an
// instrument sends while it measures. Every answer line becomes one record of the image.
//
// A block is taken whole or not at all: it is read into a block of its own and appended once
// its closing line came; a failed block is asked for again, three times at most.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/KvfFileImage.h"

class CConnectionInterface;
class KvfDeviceLink;

class KvfDataMemoryReader {
public:
    // Records beyond this many are parsed and dropped.
    static constexpr int MaxRecords = 100000;

    KvfDataMemoryReader(KvfFileImage& image, KvfDeviceLink& link) : m_image(image), m_link(link) {}

    // The records stored after `since` (0 or -1.0: all) replace the image's records. True also
    // when nothing is stored or newer, and when the user cancelled (with the records read so
    // far); false, with no record kept, when a block failed three times or the instrument
    // does not answer.
    bool importDataViaConnection(CConnectionInterface* connection, double since);
    // Appends one result line as the next record; lines with equal times are 0.1 s apart.
    bool addDataLine(const std::string& line, double time);
    // Where the count of result lines with equal times stands: the time of the last line as
    // it came, and what was added to it.
    struct LineTimes {
        double last = -1.0;
        double step = 0.0;
    };
    const LineTimes& lineTimes() const { return m_lineTimes; }
    // Puts the count back where it stood (lines that were not stored after all).
    void setLineTimes(const LineTimes& times) { m_lineTimes = times; }

    // Index of the last stored record, -1 when none (or no answer).
    int getLastRecordIndex();
    // The first index whose record is later than `time` (the records lie in time order), -1
    // when none; about log2 of the count record times are asked.
    int findFirstRecordAfter(double time);
    // The time of a stored record, -1 when it cannot be read.
    double readRecordTime(int index);
    // Reads `count` records from instrument index `first`; numbered from `slot` on.
    bool fillDataSet(int first, int count, int slot, std::vector<KVFRecord>& block);

    // A record as a device line leaves it before parsing.
    static KVFRecord deviceRecord();
    // Parses a line of either form (";" and twelve numbers, or tagged "C<code>" fields) into a
    // fresh record; `expected` (-1: any) must match a record number the line carries.
    static bool dataToSet(int expected, std::string_view line, KVFRecord& record, int deviceKind);

    // Why the last read failed, for the log and the user.
    const std::string& lastFailure() const { return m_failure; }

private:
    // Parses, checks and completes one line as the record of `slot`; `countBefore` numbers the
    // records of a time that is out of range.
    bool storeRecord(int expected, std::string_view line, int slot, int countBefore, KVFRecord& out);

    KvfFileImage& m_image;
    KvfDeviceLink& m_link;
    LineTimes m_lineTimes;
    std::string m_failure;
};
