// A FIFO under a file's name, with a partner thread at its other end: a writer that opens it only
// once the code under test does, which then reads the writer's bytes and their end; or a reader there from
// the start, which takes whatever the code under test writes. Code that opens the FIFO therefore goes on (and shows that it
// opened it) instead of waiting for ever; code that refuses it never wakes the partner, which the
// destructor then releases by opening the other end itself without waiting.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace testing_support {

class NamedPipe {
public:
    enum class Partner { Writer, Reader };

    explicit NamedPipe(std::filesystem::path path, Partner partner = Partner::Writer,
                       std::string bytes = "from the pipe")
        : m_path(std::move(path)), m_partner(partner), m_bytes(std::move(bytes))
    {
        m_made = ::mkfifo(m_path.c_str(), 0600) == 0;
        if (!m_made)
            return;
        if (m_partner == Partner::Reader)
            m_reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_thread = std::thread([this] {
            if (m_partner == Partner::Writer) {
                const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t put = ::write(fd, m_bytes.data(), m_bytes.size());
                    ::close(fd);
                }
            } else {
                // A reader is there from the start, and takes whatever comes until the end.
                char buffer[4096];
                while (!m_stop) {
                    if (::read(m_reader, buffer, sizeof buffer) <= 0)
                        ::usleep(1000);
                }
            }
        });
    }
    ~NamedPipe()
    {
        if (!m_made)
            return;
        // A writer partner waits in its open until the other end is opened: it gets a reader, held
        // open until it has written (a write to a FIFO nobody reads is a SIGPIPE).
        if (m_partner == Partner::Writer) {
            const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            m_thread.join();
            if (fd >= 0)
                ::close(fd);
        } else {
            m_stop = true;
            m_thread.join();
            if (m_reader >= 0)
                ::close(m_reader);
        }
    }
    NamedPipe(const NamedPipe &) = delete;
    NamedPipe &operator=(const NamedPipe &) = delete;

    bool Made() const { return m_made; }
    const std::filesystem::path &Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    Partner m_partner;
    std::string m_bytes;  // what a writer partner writes
    bool m_made = false;
    int m_reader = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace testing_support
