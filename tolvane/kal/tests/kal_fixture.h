// Fixture of the KAL tests: the libkova stand-in started on a description of our own, with a
// private state directory, and the debug log beside the test in that directory.
#ifndef TOLVANE_TESTS_KAL_FIXTURE_H
#define TOLVANE_TESTS_KAL_FIXTURE_H

#include "IniSettings.h"
#include "Kal.h"
#include "LogMessageCommon.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

class KalTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kal-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("SIMHOST_STATE", dir_.c_str(), 1);
        Options.logMode = 0;
        std::snprintf(binDIR, sizeof binDIR, "%s/", dir_.c_str());
        UseServer(KAL_FIXTURE);
    }
    void TearDown() override {
        KAL_KOVA_Exit();
        Options.logMode = 0;
        binDIR[0] = '\0';
        unsetenv("SIMHOST_SERVER");
        unsetenv("SIMHOST_STATE");
        std::filesystem::remove_all(dir_);
    }

    // Restarts the client on another description.
    void UseServer(const std::string& path) {
        KOVA_exit();
        setenv("SIMHOST_SERVER", path.c_str(), 1);
        char service[256];
        char hierarchy[256];
        ASSERT_EQ(KAL_KOVA_Init(service, hierarchy), 0) << path;
    }
    std::string WriteServer(const std::string& text) {
        std::string path = dir_ + "/server" + std::to_string(serial_++) + ".srv";
        std::ofstream(path) << text;
        return path;
    }

    // The debug log exists and the management-call trace is on from here.
    void StartTrace() {
        std::ofstream(dir_ + "/vnydbg.log").close();
        Options.logMode = kLogModeMgmtTrace;
    }
    std::string TraceLog() const {
        std::ifstream in(dir_ + "/vnydbg.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static KovaTag Path(std::initializer_list<const char*> groups) {
        KovaTag t = 0;
        for (const char* g : groups) {
            KovaTag next = -1;
            EXPECT_EQ(KAL_get_node_tag(t, g, &next, KOVA_NODE_GROUP), 0) << g;
            t = next;
        }
        return t;
    }
    static std::string Value(KovaTag parent, const char* name) {
        char buf[256] = {};
        KalPropertyRequest req[] = {{name, buf, sizeof buf}};
        EXPECT_EQ(KAL_GetStringProperties(parent, 1, req), 0) << name;
        return buf;
    }

    std::string dir_;
    int serial_ = 0;
};

#endif
