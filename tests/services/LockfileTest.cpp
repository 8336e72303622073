/*
 * Checks that a lock taken under a name keeps out other holders, both in this process and in
 * another one. Constructing a lock tries to take it, and isUnlocked then tells whether that
 * attempt failed. The names need not belong to existing files, since the lock is a file of its own
 * in runtimeDir whose name is derived from them.
 */
#include "services/Lockfile.h"

#include "ChildProcess.h"
#include "ServicesFixture.h"

using LockfileTest = ServicesTest;
using testsupport::ChildProcess;

TEST_F(LockfileTest, SecondLockOfTheSameNameFailsUntilTheFirstIsReleased) {
    MFCLockfile first("/data/x.ini");
    MFCLockfile second("/data/x.ini");
    EXPECT_FALSE(first.isUnlocked());
    EXPECT_TRUE(second.isUnlocked());
    EXPECT_TRUE(first.unlock());
    MFCLockfile third("/data/x.ini");
    EXPECT_FALSE(third.isUnlocked());
    EXPECT_TRUE(exists(runtimeDir + "Qel++_lock__data_x.ini"));
}

TEST_F(LockfileTest, NamesThatDifferOnlyInReplacedCharactersShareOneLock) {
    MFCLockfile a("a b");
    MFCLockfile b("a_b");
    EXPECT_FALSE(a.isUnlocked());
    EXPECT_TRUE(b.isUnlocked());
    EXPECT_EQ(MFCLockfile::lockFileName("C:\\Data\\Qel++.ini"), "Qel++_lock_C__Data_Qel++.ini");
    // Ten characters are replaced here, the space included, each by one underscore; the x stays.
    EXPECT_EQ(MFCLockfile::lockFileName("<>:\"/|?*\\ x"), "Qel++_lock___________x");
    // Long names are limited to 200 characters, yet 400 and 401 letters must still give different
    // names. Plain cutting would make both share one lock.
    EXPECT_LE(MFCLockfile::lockFileName(std::string(400, 'n')).size(), 200u);
    EXPECT_NE(MFCLockfile::lockFileName(std::string(400, 'n')),
              MFCLockfile::lockFileName(std::string(401, 'n')));
}

TEST_F(LockfileTest, LockAndUnlockResults) {
    MFCLockfile l("n1");
    // Asking again for the name already held succeeds, but another name is refused until the first
    // is released.
    EXPECT_TRUE(l.lock("n1"));
    EXPECT_FALSE(l.lock("n2"));
    EXPECT_TRUE(l.unlock());
    EXPECT_FALSE(l.unlock());
    // An empty name cannot be locked, even by an object that holds nothing.
    EXPECT_FALSE(l.lock(""));
    EXPECT_TRUE(l.lock("n2"));
}

TEST_F(LockfileTest, ReplaceFileMovesOverTheTarget) {
    MFCLockfile l("f");
    put(dataDir + "a.bak", "new");
    put(dataDir + "a", "old");
    EXPECT_TRUE(l.replaceFile(dataDir + "a.bak", dataDir + "a"));
    EXPECT_EQ(bytesOf(dataDir + "a"), "new");
    EXPECT_FALSE(exists(dataDir + "a.bak"));
    EXPECT_FALSE(l.replaceFile(dataDir + "missing", dataDir + "a"));
}

TEST_F(LockfileTest, AnotherProcessHoldingTheLockRefusesAtOnce) {
    ChildProcess holder({QELPP_SERVICES_HELPER, "lock", "/shared/file.ini"});
    // Reading this line waits until the helper holds the lock; without it the next attempt could
    // come first and win.
    ASSERT_EQ(holder.readLine(), "locked");
    auto mine = createLockfile("/shared/file.ini");
    EXPECT_TRUE(mine->isUnlocked());
    ChildProcess second({QELPP_SERVICES_HELPER, "lock", "/shared/file.ini"});
    EXPECT_EQ(second.readLine(), "busy");
    EXPECT_EQ(holder.finish(), 0);
    auto after = createLockfile("/shared/file.ini");
    EXPECT_FALSE(after->isUnlocked());
}

// A test's temporary folder takes the lock files of its files with it, and only those.
TEST_F(LockfileTest, ATemporaryTestFolderTakesTheLocksOfItsFilesWithIt) {
    std::string lock;
    MFCLockfile other("/data/x.ini");
    {
        testsupport::TempDir folder;
        MFCLockfile held(folder.file("vq.xml"));
        // The path is worked out while the folder still exists, because it is checked after the
        // folder is gone.
        lock = runtimeDir + MFCLockfile::lockFileName(folder.file("vq.xml"));
        ASSERT_TRUE(exists(lock));
        EXPECT_TRUE(held.unlock());
    }
    EXPECT_FALSE(exists(lock));
    EXPECT_TRUE(exists(runtimeDir + "Qel++_lock__data_x.ini"));
}
