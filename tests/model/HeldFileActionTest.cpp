// A user's action on a database file, written in steps: stored whole or not at all.

#include "model/HeldFileAction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "support/HeldDatabase.h"
#include "support/ScriptDatabase.h"
#include "support/ShortHeldFileWaits.h"
#include "support/TempDir.h"

namespace {

// The rows of T another program finds in the file.
int rowsFoundElsewhere(const std::string& path) {
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, "SELECT count(*) FROM T",
            [](void* out, int, char** values, char**) {
                *static_cast<int*>(out) = std::stoi(values[0]);
                return 0;
            },
            &rows, nullptr);
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace

// Each step writes in a savepoint of its own, as the writers do. A later step that fails, or a
// commit the file refuses (another program reads it then), leaves nothing of the earlier steps
// in the file, and the file free for others; a commit keeps every step.
TEST(ActionSavepointTest, AnActionInStepsIsStoredWholeOrNotAtAll) {
    const testsupport::ShortHeldFileWaits shorter(20);
    enum class End { Committed, LaterStepFails, CommitRefused };
    for (const End end : {End::Committed, End::LaterStepFails, End::CommitRefused}) {
        SCOPED_TRACE(end == End::Committed ? "committed" : end == End::LaterStepFails ? "a later step fails" : "commit refused");
        testsupport::TempDir tmp;
        const std::string path = tmp.file("action.qdb");
        SQLiteDBConnection file;
        file.setConnectionParams(testsupport::connectionParams(path));
        ASSERT_EQ(file.open(0), 0);
        ASSERT_EQ(file.execTransSQL("CREATE TABLE T(n INTEGER UNIQUE)"), 0);
        // A writer's step: its own savepoint, taken back when its write fails.
        const auto step = [&file](int n) {
            if (file.savepoint("step") != 0) return false;
            if (file.execTransSQL("INSERT INTO T VALUES(" + std::to_string(n) + ")") != 0) {
                (void)file.rollbackToSavepoint("step");
                return false;
            }
            return file.releaseSavepoint("step") == 0;
        };
        bool committed = false;
        {
            ActionSavepoint whole(&file);
            ASSERT_TRUE(whole);
            ASSERT_TRUE(step(1));
            ASSERT_TRUE(step(2));
            if (end == End::LaterStepFails) {
                ASSERT_FALSE(step(1));  // 1 is there already: the action ends uncommitted
            } else {
                std::optional<testsupport::ReadingProgram> reading;
                if (end == End::CommitRefused) {
                    ASSERT_TRUE(reading.emplace(path).reading());
                }
                committed = whole.commit();
            }
        }
        EXPECT_EQ(committed, end == End::Committed);
        EXPECT_EQ(rowsFoundElsewhere(path), committed ? 2 : 0);
        EXPECT_FALSE(SQLiteDBConnection::isWriteHeldElsewhere(path));
        file.close();
    }
}
