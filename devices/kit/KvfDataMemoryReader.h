#pragma once
// Reading an instrument's data memory over a line: the number of stored records, the search
// for the records after a time, the records in blocks of ten, and the result lines an
// instrument sends while it measures. Every answer line becomes one record of the image.
//
// A block is taken whole or not at all: it is read into a block of its own and appended once
// its closing line came; a failed block is asked for again, three times at most.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "import/KvfFileImage.h"

class CConnectionInterface;
class KvfDeviceLink;

// The times given to the result lines an instrument sends while it measures. A line takes its
// instrument time plus the next tenth of a second after those given to the earlier lines of
// that instrument time, passing over a tenth given to any other line (one of another
// instrument time whose lines ran past their second). A line repeated late, after a line of a
// newer time, thus stays in its own second and takes no time given already. The times given
// since a mark can be taken back: those lines were not stored after all.
class ResultLineTimes {
public:
    // The times of this many lines are kept; the oldest are let go beyond it.
    static constexpr std::size_t kKept = 4096;
    using Mark = std::uint64_t;

    // The time of the next line whose instrument time is `time` (a time that is not a finite
    // date is passed on as it is).
    double give(double time);
    Mark mark() const { return m_given; }
    // The times given after `mark` are free again.
    void takeBack(Mark mark);

private:
    // One time given: its instrument time and the tenth given, counted in tenths of a second,
    // and where the count of that instrument time stood before it.
    struct Given {
        std::int64_t time;
        std::int64_t tenth;
        std::int64_t nextBefore;
    };
    struct Count {
        std::int64_t next = 0;  // the tenth after the last one given to the time
        std::size_t lines = 0;  // lines of the time still kept
    };
    void forget(const Given& given, bool takenBack);

    std::deque<Given> m_order;  // in the order given
    std::unordered_set<std::int64_t> m_tenths;
    std::unordered_map<std::int64_t, Count> m_counts;
    Mark m_given = 0;
};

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
    // Appends one result line as the next record, with the time lineTimes() gives it: lines of
    // equal times are 0.1 s apart.
    bool addDataLine(const std::string& line, double time);
    ResultLineTimes& lineTimes() { return m_lineTimes; }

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
    ResultLineTimes m_lineTimes;
    std::string m_failure;
};
