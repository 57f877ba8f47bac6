/*
 * Tests scan_available_libraries against temporary trees that take the place of the library
 * directories. The ScanTree fixture creates files under a private root and supplies settings with
 * three search directories and empty known-library tables, which tests extend. Tests check which
 * file names match, how deep the walk goes, how links and unreadable directories are treated, how
 * the known-path table is merged, and the log line written for the result.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "common/logging.h"
#include "pkcs11/driver_scan.h"
#include "support/agent_process.h"

namespace dorvek::pkcs11 {
namespace {

namespace fs = std::filesystem;

/// A temporary tree standing in for the library directories.
class ScanTree : public ::testing::Test {
protected:
    // Lets group and others traverse the root, since the unreadable-directory test scans from a
    // child process running as another user.
    ScanTree() { fs::permissions(root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec); }

    const fs::path& root() const { return directory_.path(); }

    // Creates missing parent directories and a one-byte file, and returns the full path as the
    // scan reports it.
    std::string file(const std::string& relative) {
        const fs::path path = root() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }

    // Empty known-library lists for both platforms, so by default only the directory walk finds
    // anything.
    DriverScanSettings settings() const {
        DriverScanSettings settings;
        settings.known_libs = {{"Linux", {}}, {"Windows", {}}};
        settings.search_dirs = {(root() / "usr/local/lib").string(), (root() / "Applications").string(),
                                (root() / "usr/lib").string()};
        return settings;
    }

    static bool contains(const std::vector<std::string>& found, const std::string& path) {
        return std::ranges::find(found, path) != found.end();
    }

private:
    test::TempDir directory_;
};

// Name matching ignores case, rejects a versioned .so.1 suffix, rejects the j2pkcs11 name and
// accepts libnetpbm.so. Files five directory levels below a search directory are found and six are
// not. A directory symlink is not entered, while file symlinks count even when dangling, giving
// five results. Windows finds nothing in the same directories.
TEST_F(ScanTree, WalkAcceptsModuleNamesDownToFiveLevelsAndEntersNoLinks) {
    const std::string depth5 = file("usr/local/lib/a/b/c/d/e/libakisp11.dylib");
    const std::string depth6 = file("usr/local/lib/a/b/c/d/e/f/libakisp11.dylib");
    const std::string upper = file("usr/lib/OpenSC-PKCS11.SO");
    const std::string versioned = file("usr/lib/libfoo-pkcs11.so.1");
    const std::string excluded = file("usr/lib/libj2pkcs11.dylib");
    const std::string lookalike = file("usr/lib/libnetpbm.so");
    const std::string unrelated = file("usr/lib/libplain.so");
    const std::string behind_link = file("elsewhere/libakisp11.so");
    fs::create_directory_symlink(root() / "elsewhere", root() / "usr/lib/linked");
    fs::create_symlink(behind_link, root() / "usr/lib/libetoken-link.so");
    fs::create_symlink(root() / "nowhere.so", root() / "usr/lib/libaet-dangling.so");

    const auto found = scan_available_libraries("Linux", settings());
    const struct {
        std::string path;
        bool expected;
    } cases[] = {
        {depth5, true},
        {depth6, false},
        {upper, true},
        {versioned, false},
        {excluded, false},
        {lookalike, true},
        {unrelated, false},
        {(root() / "usr/lib/linked/libakisp11.so").string(), false},
        {(root() / "usr/lib/libetoken-link.so").string(), true},
        {(root() / "usr/lib/libaet-dangling.so").string(), true},
    };
    for (const auto& c : cases) EXPECT_EQ(contains(found, c.path), c.expected) << c.path;
    EXPECT_EQ(found.size(), 5u);
    EXPECT_EQ(scan_available_libraries("Windows", settings()), std::vector<std::string>{});
}

// A known path is kept only if it exists (the dangling link and the absent file are dropped) and
// does not contain the exclusion word in any case. The path the walk also finds appears once.
// Windows here uses only its table, and an unknown platform gives an empty list.
TEST_F(ScanTree, KnownPathsMustExistAndAvoidTheExclusionWordAndAppearOnce) {
    const std::string known = file("usr/local/lib/libakisp11.so");  // also reached by the walk
    const std::string excluded = file("opt/J2PKCS11/libakisp11.so");
    const std::string dangling = (root() / "opt/gone.so").string();
    fs::create_symlink(root() / "opt/missing-target", dangling);
    DriverScanSettings with_table = settings();
    with_table.known_libs["Linux"] = {known, excluded, dangling, (root() / "opt/absent.so").string()};
    with_table.known_libs["Windows"] = {known};

    EXPECT_EQ(scan_available_libraries("Linux", with_table), std::vector<std::string>{known});
    EXPECT_EQ(scan_available_libraries("Windows", with_table), std::vector<std::string>{known});
    EXPECT_EQ(scan_available_libraries("Plan9", with_table), std::vector<std::string>{});
}

TEST_F(ScanTree, AnUnreadableDirectoryIsPassedOverAndTheRestIsScanned) {
    const std::string hidden = file("usr/lib/locked/libakisp11.so");
    const std::string visible = file("usr/lib/open/libakisp11.so");
    // Makes the path to the open directory readable and traversable by others, while the locked
    // directory stays owner-only.
    for (const char* directory : {"usr", "usr/lib", "usr/lib/open"}) {
        fs::permissions(root() / directory,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec | fs::perms::others_read);
    }
    fs::permissions(root() / "usr/lib/locked", fs::perms::owner_all);

    // Root reads every directory, so the scan runs in a child that is not root.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        // When running as root, the child drops to user and group 65534 first; exit codes 2 and 3
        // tell a failed switch from a failed write.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        std::string joined;
        for (const auto& path : scan_available_libraries("Linux", settings())) joined += path + "\n";
        if (write(pipe_ends[1], joined.data(), joined.size()) < 0) _exit(3);
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    // Reads until end of file, which comes once the child exits and its write end closes.
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Only the readable directory's file is reported, so the scan goes on past the directory it
    // cannot open.
    EXPECT_EQ(output, visible + "\n");
}

TEST_F(ScanTree, LogsTheResultInListNotation) {
    test::TempDir log_directory;
    setup_logging(log_directory.path());
    const std::string first = file("usr/lib/libakisp11.so");
    scan_available_libraries("Linux", settings());
    DriverScanSettings empty = settings();
    empty.search_dirs = {};
    scan_available_libraries("Linux", empty);
    const std::string log = test::read_file(log_directory.path() / LOG_FILE_NAME);
    // The result list is logged in bracketed list notation with single-quoted paths, and an empty
    // result logs as [].
    EXPECT_NE(log.find("[INFO] pkcs11_handler: Tespit edilen E-İmza PKCS#11 Sürücüleri: ['" + first + "']\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Sürücüleri: []\n"), std::string::npos);
    EXPECT_EQ(list_notation({"a", "b"}), "['a', 'b']");
}

}  // namespace
}  // namespace dorvek::pkcs11
