// The framework's debug output stream: a buffered character stream whose flushed pieces go to
// up to eight output callbacks. The first callback, installed by the buffer, is the debugger
// output, which on this platform is the standard error stream.
#pragma once

#include <ostream>
#include <streambuf>

namespace RWS {

class debug_buf : public std::streambuf {
public:
    using OutputCallback = void (*)(const char *text);
    static constexpr int kMaxOutputs = 8;
    static constexpr int kBufferSize = 1024;

    debug_buf();
    ~debug_buf() override;

    // Ignored when null or when eight are installed. The same callback may be added twice.
    void AddOutput(OutputCallback callback);
    // Removes the first match, moving the last entry into its place.
    void RemoveOutput(OutputCallback callback);
    int GetOutputCount() const { return m_count; }

protected:
    int sync() override;
    int_type overflow(int_type c) override;
    int_type underflow() override { return traits_type::eof(); }

private:
    void Dispatch(const char *text);
    void ResetPutArea();

    char m_buffer[kBufferSize];
    OutputCallback m_outputs[kMaxOutputs] = {};
    int m_count = 0;
};

class debug_ostream : public std::ostream {
public:
    explicit debug_ostream(debug_buf *buffer) : std::ostream(buffer), m_buffer(buffer) {}
    debug_buf *GetBuffer() const { return m_buffer; }

private:
    debug_buf *m_buffer;
};

}  // namespace RWS

// The process-wide stream, built on first use and flushed at exit.
RWS::debug_ostream &GetDebugStream();

// The default callback: the text goes to standard error.
void OutputToDebugger(const char *text);
