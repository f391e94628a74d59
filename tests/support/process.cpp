/*
 * Helpers that start, read from and stop test child processes. spawn_child forks and execs a
 * program, optionally putting its standard output on a pipe whose read end goes into the returned
 * Child. read_line reads that pipe under a deadline, and stop_child terminates and reaps the child
 * and closes the pipe, setting pid and out_fd back to -1 so a second call does nothing.
 */
#include "support/process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace corvane::test {

Child spawn_child(const std::vector<std::string>& argv, bool capture_stdout) {
    int fds[2] = {-1, -1};
    if (capture_stdout && pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // The parent's pid is taken before fork so the child can tell, once its death signal is armed,
    // whether the parent already exited in between.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (capture_stdout) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
        }
        setpgid(0, 0);
        // A test program that crashes or is killed must not leave its bus or X server
        // behind holding ctest's output pipe.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, the signal would never arrive, so the child
        // quits instead of running unwatched.
        if (getppid() != parent) _exit(127);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    Child c;
    c.pid = pid;
    if (capture_stdout) {
        close(fds[1]);
        c.out_fd = fds[0];
    }
    return c;
}

std::string read_line(int fd, int timeout_ms) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("timed out reading from child");
        pollfd p{fd, POLLIN, 0};
        // A poll that times out or fails loops back, where the deadline check throws once time has
        // run out.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char ch;
        ssize_t n = read(fd, &ch, 1);
        if (n <= 0) throw std::runtime_error("child closed its output");
        if (ch == '\n') return line;
        line.push_back(ch);
    }
}

void stop_child(Child& child) {
    if (child.pid <= 0) return;
    kill(child.pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
            child.pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        child.pid = -1;
    }
    if (child.out_fd >= 0) {
        close(child.out_fd);
        child.out_fd = -1;
    }
}

}  // namespace corvane::test
