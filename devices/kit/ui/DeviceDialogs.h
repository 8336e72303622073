#pragma once
// The small dialogs several device windows share: the file of a parameter dump, and the comment
// entry at a measurement start.

#include <string>
#include <vector>

#include "devices/frame/ResultRecorder.h"

class DBConnection;
class QWidget;

// The ".prm" file to save a parameter dump to or to read one from; "" when cancelled.
std::string askParaDumpFile(QWidget* parent, bool forSaving);

// The comment entry at a measurement start ("Comments" in mode 2) for the unit type; false
// when cancelled or the comment fields could not be read (shown to the user).
bool runCommentEntryDialog(DBConnection* database, const std::string& unitType, std::vector<CommentEntry>& fields,
                           QWidget* parent);
