// Inside the simulated demo server: the driver, daemon and modprobe-file handling around
// converged-adapter downloads, with the server's lsmod and rmmod. Its cases run one at a time
// (their daemon stand-in is found by name among all processes of the machine).
#include "GrellanTestSupport.h"

#include "grellan_common.h"
#include "LogMessageCommon.h"
#include "grellan_driver.h"
#include "grellanOffline.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

using namespace grellantest;

namespace {

struct GrellanDrivers : ::testing::Test {
    TempDir dir;
    pid_t daemon = -1;
    int feed = -1;  // the daemon's input, kept open while it runs

    void SetUp() override {
        ASSERT_FALSE(serverState().empty()) << "runs inside the simulated server";
        std::snprintf(binDIR, sizeof binDIR, "%s", dir.slash().c_str());
        gDRIVER_STATE = 0;
        verboseFlag = 0;
    }
    void TearDown() override {
        if (daemon > 0) {
            ::kill(daemon, SIGKILL);
            ::waitpid(daemon, nullptr, 0);
        }
        if (feed >= 0) {
            ::close(feed);
        }
        binDIR[0] = '\0';
        verboseFlag = 0;
        xmlFlag = 0;
    }
    // A process named like the management daemon: a copy of cat reading a pipe that stays open
    // (sleeps pass at once in this server).
    void startDaemon() {
        std::filesystem::copy_file("/bin/cat", dir.path() / "vnykovad");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        daemon = ::fork();
        if (daemon == 0) {
            ::dup2(fds[0], 0);
            ::execl((dir.path() / "vnykovad").c_str(), "vnykovad", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[0]);
        feed = fds[1];
        ASSERT_GT(daemon, 0);
        for (int i = 0; i < 1000 && !isProcessRunning("vnykovad"); ++i) {
            ::usleep(1000);
        }
        ASSERT_TRUE(isProcessRunning("vnykovad"));
    }
    // The program directory's service script of the daemon: it records its arguments and, when
    // told to, ends the daemon and waits until it has ended.
    void serviceScript(bool stops, const std::string& says = "") {
        std::string text = "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/script.log\"\n";
        if (!says.empty()) {
            text += "echo " + says + "\n";
        }
        if (stops) {
            text += "kill -9 " + std::to_string(daemon) +
                    "\nwhile grep -q '^State:.*[RSD]' /proc/" + std::to_string(daemon) + "/status 2>/dev/null; do :; done\n";
        }
        std::filesystem::remove(dir.path() / "vnykovad");
        writeFile(dir.path() / "vnykovad", text);
        ::chmod((dir.path() / "vnykovad").c_str(), 0755);
    }
    std::string lsmod() { return standIn("lsmod", {}).out; }
};

// Standard output of fn, as the caller's terminal would see it (commands it runs included).
template <typename F>
std::string stdoutOf(F fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(GrellanDrivers, StopScriptEndsTheDaemonThenTheModulesAreUnloaded) {
    startDaemon();
    serviceScript(true);
    EXPECT_EQ(unload_drivers(), 1);
    EXPECT_EQ(gDRIVER_STATE, 1);
    EXPECT_EQ(readFile(dir.path() / "script.log"), "stop\n");
    // tfcd is not loaded on this server: it counts as unloaded all the same.
    EXPECT_EQ(journal("req=module remove="), (std::vector<std::string>{"req=module remove=kqnet",
                                                                       "req=module remove=kqiscsi"}));
    const std::string modules = lsmod();
    EXPECT_EQ(modules.find("kqnet"), std::string::npos) << modules;
    EXPECT_NE(modules.find("zorvfcoe"), std::string::npos) << modules;
}

TEST_F(GrellanDrivers, DaemonThatKeepsRunningLeavesTheModulesLoaded) {
    startDaemon();
    serviceScript(false);
    EXPECT_EQ(stop_daemons(), 1);
    EXPECT_EQ(unload_drivers(), 2);
    EXPECT_EQ(gDRIVER_STATE, 2);
    EXPECT_TRUE(journal("req=module").empty());
    EXPECT_NE(lsmod().find("kqnet"), std::string::npos);
}

TEST_F(GrellanDrivers, NoStopScriptMeansNoModuleIsTouched) {
    EXPECT_EQ(stop_daemons(), 1);
    EXPECT_EQ(unload_drivers(), 2);
    EXPECT_EQ(gDRIVER_STATE, 2);
    EXPECT_TRUE(journal("req=module").empty());
}

TEST_F(GrellanDrivers, VerboseStopScriptsShowTheirOutput) {
    startDaemon();
    serviceScript(true, "vnykovad-stopping");
    std::string quiet = stdoutOf([] { stop_daemons(); });
    EXPECT_EQ(quiet.find("vnykovad-stopping"), std::string::npos) << quiet;
    verboseFlag = 1;
    std::string shown = stdoutOf([] { EXPECT_EQ(stop_daemons(), 0); });
    EXPECT_NE(shown.find(":  executing command : " + dir.slash() + "vnykovad stop\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("vnykovad-stopping\n"), std::string::npos) << shown;
}

// With /xml standard output holds the report alone: the stop script's words, announced with /v,
// go to standard error with the other messages.
TEST_F(GrellanDrivers, WithXmlVerboseStopScriptsStayOffStandardOutput) {
    startDaemon();
    serviceScript(true, "vnykovad-stopping");
    verboseFlag = 1;
    xmlFlag = 1;
    testing::internal::CaptureStderr();
    std::string out = stdoutOf([] { EXPECT_EQ(stop_daemons(), 0); });
    std::string err = testing::internal::GetCapturedStderr();
    xmlFlag = 0;
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find(":  executing command : " + dir.slash() + "vnykovad stop\n"), std::string::npos) << err;
    EXPECT_NE(err.find("vnykovad-stopping\n"), std::string::npos) << err;
}

TEST_F(GrellanDrivers, ModuleThatStaysLoadedFailsItsUnload) {
    EXPECT_EQ(unload_driver("kqnet"), 0);
    EXPECT_EQ(unload_driver("kqnet"), 0);  // no longer loaded: rmmod fails, lsmod finds nothing
    // An rmmod that cannot remove the module.
    TempDir fake;
    writeFile(fake.path() / "rmmod", "#!/bin/sh\nexit 1\n");
    ::chmod((fake.path() / "rmmod").c_str(), 0755);
    std::string path = fake.slash() + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(unload_driver("kqiscsi"), 1);
    EXPECT_NE(lsmod().find("kqiscsi"), std::string::npos);
}

TEST_F(GrellanDrivers, BackupDropsTheNicLinesAndRestoreBringsThemBack) {
    const std::string original = "alias eth0 e1000\nalias eth2 kqnet\noptions kqnet debug=1\nalias scsi_hostadapter zorvfcoe\n";
    const std::string withoutNic = "alias eth0 e1000\nalias scsi_hostadapter zorvfcoe\n";
    writeFile("/etc/modprobe.conf", original);
    struct stat before {};
    ASSERT_EQ(::stat("/etc/modprobe.conf", &before), 0);
    // A link planted where the saved copy goes is neither written through nor replaced: it is no
    // saved copy, so the file is not edited either.
    writeFile(dir.path() / "victim", "victim");
    std::filesystem::create_symlink(dir.path() / "victim", dir.path() / "modprobe.conf");
    std::string said = stdoutOf([] { EXPECT_EQ(backup_modprobe_file(), 2); });
    EXPECT_NE(said.find("Unable to back up the /etc/modprobe.conf file!\n"), std::string::npos) << said;
    EXPECT_EQ(readFile(dir.path() / "victim"), "victim");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "modprobe.conf"));
    EXPECT_EQ(readFile("/etc/modprobe.conf"), original);
    std::filesystem::remove(dir.path() / "modprobe.conf");
    gDRIVER_STATE = 0;

    EXPECT_EQ(backup_modprobe_file(), 0);
    EXPECT_EQ(readFile("/etc/modprobe.conf"), withoutNic);
    EXPECT_EQ(readFile(dir.path() / "modprobe.conf"), original);
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "modprobe.conf"));
    // Replaced whole: a reader holding the old file never sees half an edit.
    struct stat after {};
    ASSERT_EQ(::stat("/etc/modprobe.conf", &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(gDRIVER_STATE, 0);

    // Only Red Hat 5.4 and later 5.x releases restore.
    std::filesystem::remove("/etc/redhat-release");
    EXPECT_EQ(restore_modprobe_file(), 0);
    EXPECT_EQ(readFile("/etc/modprobe.conf"), withoutNic);
    writeFile("/etc/redhat-release", "Red Hat Enterprise Linux Server release 5.3 (Tikanga)\n");
    EXPECT_EQ(restore_modprobe_file(), 0);
    EXPECT_EQ(readFile("/etc/modprobe.conf"), withoutNic);
    writeFile("/etc/redhat-release", "Red Hat Enterprise Linux Server release 5.4 (Tikanga)\n");
    said = stdoutOf([] { EXPECT_EQ(restore_modprobe_file(), 0); });
    EXPECT_EQ(readFile("/etc/modprobe.conf"), original);
    EXPECT_NE(said.find("Successfully restored the /etc/modprobe.conf file!\n"), std::string::npos) << said;
    // The saved copy has served: the next backup saves the file as it is then.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "modprobe.conf"));
}

// A second backup without a restore in between keeps the first saved copy: the one restore puts
// back the file as it was before any edit, never an edited one.
TEST_F(GrellanDrivers, SecondBackupKeepsTheSavedCopy) {
    const std::string original = "alias eth2 kqnet\nalias eth0 e1000\n";
    writeFile("/etc/modprobe.conf", original);
    ASSERT_EQ(backup_modprobe_file(), 0);
    writeFile("/etc/modprobe.conf", "alias eth0 e1000\nalias eth3 kqnet\n");  // edited again meanwhile
    ASSERT_EQ(backup_modprobe_file(), 0);
    EXPECT_EQ(readFile("/etc/modprobe.conf"), "alias eth0 e1000\n");
    EXPECT_EQ(readFile(dir.path() / "modprobe.conf"), original);
    EXPECT_EQ(gDRIVER_STATE, 0);
    writeFile("/etc/redhat-release", "Red Hat Enterprise Linux Server release 5.4 (Tikanga)\n");
    ASSERT_EQ(restore_modprobe_file(), 0);
    EXPECT_EQ(readFile("/etc/modprobe.conf"), original);
    // Once restored, a new backup saves the file as it now is.
    writeFile("/etc/modprobe.conf", "alias eth1 e1000\nalias eth2 kqnet\n");
    ASSERT_EQ(backup_modprobe_file(), 0);
    EXPECT_EQ(readFile(dir.path() / "modprobe.conf"), "alias eth1 e1000\nalias eth2 kqnet\n");
}

// The module configuration or its saved copy a FIFO, a directory or a link to /dev/zero: the backup
// and the restore refuse at once (each run in a child under a time limit) and leave the file as it was.
TEST_F(GrellanDrivers, NonRegularModprobeFilesAreRefusedAtOnce) {
    writeFile("/etc/redhat-release", "Red Hat Enterprise Linux Server release 5.4 (Tikanga)\n");
    for (OddFile kind : kOddFiles) {
        SCOPED_TRACE(oddFileName(kind));
        // The configuration file itself: nothing is saved or edited.
        ASSERT_TRUE(plantOddFile("/etc/modprobe.conf", kind));
        std::optional<int> r = resultWithin(kAnswerLimit, [] { return backup_modprobe_file(); });
        EXPECT_EQ(r, std::optional<int>(2)) << "backup (nullopt: no answer within the limit)";
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "modprobe.conf"));
        std::filesystem::remove_all("/etc/modprobe.conf");

        // The saved copy: nothing is restored from it.
        writeFile("/etc/modprobe.conf", "alias eth0 e1000\n");
        ASSERT_TRUE(plantOddFile(dir.path() / "modprobe.conf", kind));
        r = resultWithin(kAnswerLimit, [] { return restore_modprobe_file(); });
        EXPECT_EQ(r, std::optional<int>(1)) << "restore (nullopt: no answer within the limit)";
        EXPECT_EQ(readFile("/etc/modprobe.conf"), "alias eth0 e1000\n");
        std::filesystem::remove_all(dir.path() / "modprobe.conf");
    }
}

// Once the drivers were unloaded, a module configuration that cannot be put back fails the run,
// whatever the downloads did: the exit code says so and the reason goes to standard error.
TEST_F(GrellanDrivers, FailedRestoreFailsTheRun) {
    writeFile("/etc/modprobe.conf", "alias eth0 e1000\n");
    writeFile("/etc/redhat-release", "Red Hat Enterprise Linux Server release 5.4 (Tikanga)\n");
    copyField(grellanUtil, "grellan");
    gDRIVER_STATE = 1;  // no saved copy in the program directory
    testing::internal::CaptureStderr();
    std::string said = stdoutOf([] { finishDriverHandling(); });
    int code = settleOutputs(0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 4);
    EXPECT_NE(said.find("Failed to restore the /etc/modprobe.conf file!\n"), std::string::npos) << said;
    EXPECT_NE(err.find("\ngrellan: Error - unable to write /etc/modprobe.conf - Return Code=4\n"), std::string::npos)
        << err;
    // A run that already failed keeps its own code.
    gDRIVER_STATE = 1;
    testing::internal::CaptureStderr();
    stdoutOf([] { finishDriverHandling(); });
    code = settleOutputs(3);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 3);
    // Restored: nothing to report.
    gDRIVER_STATE = 1;
    writeFile(dir.path() / "modprobe.conf", "alias eth2 kqnet\n");
    stdoutOf([] { finishDriverHandling(); });
    EXPECT_EQ(settleOutputs(0), 0);
    EXPECT_EQ(readFile("/etc/modprobe.conf"), "alias eth2 kqnet\n");
}

TEST_F(GrellanDrivers, ModprobeFilesAreNeverReadOrWrittenThroughALink) {
    // The configuration file itself a link: the backup refuses it and leaves the target alone.
    writeFile(dir.path() / "target.conf", "alias eth2 kqnet\n");
    std::filesystem::remove("/etc/modprobe.conf");
    std::filesystem::create_symlink(dir.path() / "target.conf", "/etc/modprobe.conf");
    std::string said = stdoutOf([] { EXPECT_EQ(backup_modprobe_file(), 2); });
    EXPECT_NE(said.find("Unable to back up the /etc/modprobe.conf file!\n"), std::string::npos) << said;
    EXPECT_EQ(gDRIVER_STATE, 2);
    EXPECT_EQ(readFile(dir.path() / "target.conf"), "alias eth2 kqnet\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "modprobe.conf"));

    // A saved copy that is a link is not restored from.
    std::filesystem::remove("/etc/modprobe.conf");
    writeFile("/etc/modprobe.conf", "alias eth0 e1000\n");
    writeFile("/etc/redhat-release", "Red Hat Enterprise Linux Server release 5.8 (Tikanga)\n");
    std::filesystem::create_symlink(dir.path() / "target.conf", dir.path() / "modprobe.conf");
    said = stdoutOf([] { EXPECT_EQ(restore_modprobe_file(), 1); });
    EXPECT_NE(said.find("Failed to restore the /etc/modprobe.conf file!\n"), std::string::npos) << said;
    EXPECT_EQ(readFile("/etc/modprobe.conf"), "alias eth0 e1000\n");

    // No configuration file at all is a failed backup.
    std::filesystem::remove("/etc/modprobe.conf");
    gDRIVER_STATE = 0;
    EXPECT_EQ(backup_modprobe_file(), 2);
    EXPECT_EQ(gDRIVER_STATE, 2);
}

// The saved copy and both rewrites keep the file's mode, and its owner where the program runs as
// root: a file only root could read must not become readable by everyone through its copy.
TEST_F(GrellanDrivers, BackupAndRestoreKeepTheFilesModeAndOwner) {
    writeFile("/etc/modprobe.conf", "options kqnet debug=1\nalias eth0 e1000\n");
    ASSERT_EQ(::chmod("/etc/modprobe.conf", 0600), 0);
    // Another owner only where this process may give one (real root, not a mapped one).
    const bool owned = ::chown("/etc/modprobe.conf", 1234, 5678) == 0;
    auto expectLikeTheOriginal = [owned](const std::filesystem::path& p) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << p;
        if (owned) {
            EXPECT_EQ(st.st_uid, 1234u) << p;
            EXPECT_EQ(st.st_gid, 5678u) << p;
        }
    };

    ASSERT_EQ(backup_modprobe_file(), 0);
    expectLikeTheOriginal(dir.path() / "modprobe.conf");
    expectLikeTheOriginal("/etc/modprobe.conf");
    EXPECT_EQ(readFile("/etc/modprobe.conf"), "alias eth0 e1000\n");

    writeFile("/etc/redhat-release", "Red Hat Enterprise Linux Server release 5.4 (Tikanga)\n");
    ASSERT_EQ(restore_modprobe_file(), 0);
    expectLikeTheOriginal("/etc/modprobe.conf");
    EXPECT_EQ(readFile("/etc/modprobe.conf"), "options kqnet debug=1\nalias eth0 e1000\n");
}
