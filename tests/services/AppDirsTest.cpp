/*
 * Tests where the application keeps its files: the program directory, the user data directory, and
 * the move of a first copy from one to the other. The directories are process-wide and accept one
 * value each, so tests that need others reset them first and then set the program directory. Files
 * are checked on both sides of a move, because the source may disappear only when the target is
 * complete.
 */
#include <sys/stat.h>

#include <filesystem>

#include "ServicesFixture.h"

namespace fs = std::filesystem;

using AppDirsTest = ServicesTest;

TEST_F(AppDirsTest, DirectoriesAreSetOnceAndFallBackToTheProgramDir) {
    // Forgets the directories in force, since the setters ignore a second value. Below, "/b/" and
    // "/c/" have no effect for that reason.
    resetApplicationDirs();
    setProgramDir("/opt/q/");
    EXPECT_EQ(getUserDataDir(), "/opt/q/");
    setUserDataDir("/a/");
    setUserDataDir("/b/");
    setProgramDir("/c/");
    EXPECT_EQ(getUserDataDir(), "/a/");
    EXPECT_EQ(getProgramDir(), "/opt/q/");
}

TEST_F(AppDirsTest, FirstCopyIsMovedOverOnce) {
    put(programDir + "bl.lst", "x\n");
    std::string path = resolveUserFile(getUserDataDir() + "bl.lst");
    EXPECT_EQ(path, dataDir + "bl.lst");
    EXPECT_EQ(bytesOf(path), "x\n");
    EXPECT_FALSE(exists(programDir + "bl.lst"));

    // A file present in the data directory is never replaced by a newer first copy.
    put(programDir + "bl.lst", "newer\n");
    resolveUserFile(dataDir + "bl.lst");
    EXPECT_EQ(bytesOf(dataDir + "bl.lst"), "x\n");
    EXPECT_TRUE(exists(programDir + "bl.lst"));

    // Missing in both places: nothing happens.
    EXPECT_EQ(resolveUserFile(dataDir + "none.ini"), dataDir + "none.ini");
    EXPECT_FALSE(exists(dataDir + "none.ini"));
}

TEST_F(AppDirsTest, NothingMovesWithoutUserDataDirOrOutsideIt) {
    // With no data directory set, getUserDataDir() answers with the program directory. Source and
    // target are then the same file, which must survive the call.
    resetApplicationDirs();
    setProgramDir(programDir);
    put(programDir + "Qel++.ini", "a\tb\n");
    EXPECT_EQ(resolveUserFile(getUserDataDir() + "Qel++.ini"), programDir + "Qel++.ini");
    EXPECT_TRUE(exists(programDir + "Qel++.ini"));

    setUserDataDir(dataDir);
    put(programDir + "secret", "s");
    // This path begins with the data directory but climbs out of it through "..", so comparing the
    // beginning of the text is not enough to decide what belongs there.
    resolveUserFile(dataDir + "../prog/secret");
    resolveUserFile("/elsewhere/secret");
    EXPECT_TRUE(exists(programDir + "secret"));
}

TEST_F(AppDirsTest, CopyAcrossFileSystemsDeletesTheSourceOnlyAfterAVerifiedCopy) {
    // The data folder on the disk, the program's on a memory file system.
    testsupport::TempDir disk(fs::temp_directory_path());
    const std::string data = disk.dirWithSlash();
    struct stat a {}, b {};
    // A rename does not work between file systems, and that is what forces the copy. Equal device
    // numbers would exercise the plain move instead, so the test is skipped then.
    if (stat("/dev/shm", &a) != 0 || stat(disk.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system";
    }
    char tmpl[] = "/dev/shm/qelpp-prog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string prog = std::string(tmpl) + "/";
    resetApplicationDirs();
    setProgramDir(prog);
    setUserDataDir(data);
    std::string content(20000, 'k');
    put(prog + "kv.xml", content);
    resolveUserFile(data + "kv.xml");
    EXPECT_EQ(bytesOf(data + "kv.xml"), content);
    EXPECT_FALSE(exists(prog + "kv.xml"));
    // The copy grows under the name with ".part"; none may be left once the move is done.
    EXPECT_FALSE(exists(data + "kv.xml.part"));

    // A target that cannot be written keeps the source.
    put(prog + "mnd.xml", "m");
    fs::create_directories(data + "sub");
    // A directory that is not empty occupies the temporary name, so the copy cannot even be
    // started.
    fs::create_directories(data + "sub/mnd.xml.part/blocker");
    fs::create_directories(prog + "sub");
    put(prog + "sub/mnd.xml", "m");
    resolveUserFile(data + "sub/mnd.xml");
    EXPECT_TRUE(exists(prog + "sub/mnd.xml"));
    // This directory lies outside the fixture's own, so it is removed by hand.
    fs::remove_all(prog);
}

TEST_F(AppDirsTest, UserDataDirOfAnInstanceFollowsTheEnvironmentAndTheConf) {
    // The instance name is appended to the folder name: "lab2" gives "Qel++lab2", and an empty
    // name gives "Qel++". The folder is created if needed.
    std::string dir = locateUserDataDir("lab2");
    EXPECT_EQ(dir, tmp.dirWithSlash() + "share/Qel++lab2/");
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(locateUserDataDir(""), tmp.dirWithSlash() + "share/Qel++/");

    fs::create_directories(tmp.dirWithSlash() + "config/Qel++");
    // The entry takes precedence over the default place. The text covers a comment line, blanks
    // around "=", CR LF and a path without a closing slash, which is added.
    put(tmp.dirWithSlash() + "config/Qel++/Qel++.conf",
        "# where the data lives\r\ndatadir = " + tmp.dirWithSlash() + "elsewhere\r\n");
    EXPECT_EQ(locateUserDataDir(""), tmp.dirWithSlash() + "elsewhere/");
    EXPECT_TRUE(fs::is_directory(tmp.dirWithSlash() + "elsewhere"));
}

TEST_F(AppDirsTest, ExecutableDirEndsWithSlash) {
    std::string dir = executableDir();
    // back() on an empty string is undefined, so the test must stop here in that case.
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(fs::is_directory(dir));
}
