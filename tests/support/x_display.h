// Game runs on a virtual X display: a child process that is killed and reaped when it goes, an
// Xvfb server on a display number of its own, and a wait that polls for the state it needs.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace testing_support {

using Clock = std::chrono::steady_clock;

// A child process, killed and reaped when the object goes unless it was waited for.
class Child {
public:
    // The child's environment is this process's, with the given variables set (NAME=value) or,
    // for a bare NAME, removed.
    bool Start(const std::vector<std::string> &arguments, const std::vector<std::string> &environment,
               const posix_spawn_file_actions_t *actions = nullptr)
    {
        std::vector<std::string> variables;
        for (char **e = environ; *e; ++e) {
            const std::string variable = *e;
            bool replaced = false;
            for (const std::string &change : environment) {
                const std::string name = change.substr(0, change.find('='));
                replaced = replaced || variable.rfind(name + "=", 0) == 0;
            }
            if (!replaced)
                variables.push_back(variable);
        }
        for (const std::string &change : environment)
            if (change.find('=') != std::string::npos)
                variables.push_back(change);
        std::vector<char *> argv, envp;
        for (const std::string &a : arguments)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string &v : variables)
            envp.push_back(const_cast<char *>(v.c_str()));
        envp.push_back(nullptr);
        return posix_spawnp(&m_pid, argv[0], actions, nullptr, argv.data(), envp.data()) == 0;
    }
    ~Child()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return m_pid; }
    bool Running() const { return m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == 0; }
    // The exit status once the child has ended within the time; -1 when it was ended by a
    // signal or had to be killed.
    int Wait(std::chrono::seconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (waitpid(m_pid, &m_status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &m_status, 0);
                m_pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = -1;
    mutable int m_status = 0;
};

// An Xvfb server on a display number it picks itself; it writes the number to a pipe once it
// accepts clients, which is when the display can be used.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const bool started = m_server.Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24",
                                             "-nolisten", "tcp", "-noreset"},
                                            {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd ready = {fds[0], POLLIN, 0};
        while (started && poll(&ready, 1, 60000) == 1) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            m_name = ":" + number;
    }
    // ":N", or empty when the server did not come up.
    const std::string &Name() const { return m_name; }

private:
    Child m_server;
    std::string m_name;
};

// Waits until the test holds, at most the time given; true when it did.
template <class Test>
bool WaitFor(std::chrono::seconds limit, Test test)
{
    const auto deadline = Clock::now() + limit;
    while (!test()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace testing_support
