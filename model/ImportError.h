#pragma once
// Why an import (or the calculation it starts) failed.
//
// The values are the program's error codes: the message texts are looked up by them
// (errorTextId), they are logged and shown as numbers ("Fehlercode 200000"), and the
// importers' getError() and the events' outcome still carry them as int. An int compares with
// an ImportError directly; errorCode() gives the number.

#include <cstdint>
#include <iosfwd>
#include <string>

enum class ImportError : int {
    None = 0,
    // The database file is held by another writer; the import did not start (told as 40082).
    DatabaseBusy = 20007,
    Unknown = 100000,
    CannotOpen = 100001,
    UnknownFormat = 100002,
    // The database refused the rows (a write, its nested savepoint or the final release).
    ModelWrite = 100003,
    ParameterTimeout = 100004,
    SerialMismatch = 100005,
    // "Parameters and/or data are already in database"; a write the database refused is
    // ModelWrite.
    AlreadyInDatabase = 200000,
    Aborted = 200001,
    Results = 200002,
    RawData = 200003,
    Fitting = 200004,
    Measurement = 200005,
    ParameterRead = 200006,
    DataRead = 200007,
    CalculationAborted = 200008,
    RawDataCalculation = 200009,
    TransmissionCalculation = 200010,
    CellCountCalculation = 200011,
    ConcentrationCalculation = 200012,
    DepthCalculation = 200013,
    Comments = 200014,
};

[[nodiscard]] constexpr int errorCode(ImportError error) noexcept { return static_cast<int>(error); }

constexpr bool operator==(int code, ImportError error) noexcept { return code == errorCode(error); }

std::ostream& operator<<(std::ostream& out, ImportError error);

// The string id of the message of an error code (the database's own codes 20000..20005
// included), 0 when the code has no text of its own.
[[nodiscard]] std::uint32_t errorTextId(int code) noexcept;

// The message of an error code in the active language. Codes below 20000 count as 20000; a
// code without a text of its own gives the text of an unknown error after a warning in the log.
std::string errorMessage(int code);
