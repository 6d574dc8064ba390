// Runs an external program from an argv vector: no shell, output captured through pipes.
#ifndef SHARED_PROCESS_RUNNER_H
#define SHARED_PROCESS_RUNNER_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct RunRequest {
    std::vector<std::string> argv;            // argv[0] is looked up on PATH unless it holds a '/'
    std::optional<std::string> stdinData;     // fed to the child's stdin; /dev/null when absent
    bool captureStdout = true;                // false: the child inherits our stdout
    bool captureStderr = true;                // false: the child inherits our stderr
    bool mergeStderr = false;                 // stderr goes into the stdout capture
    bool discardOutput = false;               // stdout and stderr go to /dev/null (the captures ignored)
    std::vector<std::pair<int, int>> extraFds;  // {our descriptor, descriptor number in the child}
    int timeoutMs = -1;                       // < 0: wait for ever; on expiry the child is killed
};

struct RunResult {
    int status = 127;       // exit code; 128+n when killed by signal n; 127 when it could not be started
    std::string out;        // captured stdout (and stderr when merged)
    std::string err;        // captured stderr
    bool timedOut = false;
};

RunResult RunProgram(const RunRequest& req);

// A run made ready before it is needed: the program found, its argument vectors and standard streams
// made. For a command that must follow a change once the change is made (a daemon told to read its
// file again): everything that can fail for want of memory fails before the change, and Run then
// allocates nothing of its own when the output is discarded, or when the program cannot be started.
class PreparedRun {
  public:
    explicit PreparedRun(const RunRequest& req); // throws std::bad_alloc
    ~PreparedRun();
    PreparedRun(const PreparedRun&) = delete;
    PreparedRun& operator=(const PreparedRun&) = delete;

    // Runs the program, once; as RunProgram answers (a second run is not started: 127).
    RunResult Run();

  private:
    struct State;
    State* state_;
};

#endif
