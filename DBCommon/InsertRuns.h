#pragma once
// Runs of single-row INSERTs in an SQL script, joined into multi-row INSERTs. SQLite prepares
// each statement of a script on its own, and preparing an INSERT codes every trigger of its
// table anew: for a script of many catalogue rows that is most of its running time. A joined
// run inserts the same rows in the same order and fires the same triggers row by row.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The script with every run of consecutive lines of the form
//   insert into <table> [(<columns>)] values (<row>)[, (<row>) ...];
// that begin at a statement boundary and share the same text up to their first row joined
// into one INSERT of at most `maxRows` rows. Everything else stays as it is, in its order;
// a line that does not parse as exactly such one statement is never joined, and a script that
// calls changes() is not joined at all. A failing row fails the whole INSERT of its run.
std::string joinSingleRowInserts(std::string_view script, std::size_t maxRows = 256);

// The same text handed to `run` in pieces of whole statements, each of about `pieceSize`
// bytes (or one longer statement), so that no copy of the whole script is made; stops when
// `run` returns false.
void forEachJoinedPiece(std::string_view script, const std::function<bool(const std::string& piece)>& run,
                        std::size_t maxRows = 256, std::size_t pieceSize = std::size_t{1} << 16);
