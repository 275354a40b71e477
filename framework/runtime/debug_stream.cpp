#include "framework/runtime/debug_stream.h"

#include <cstdio>
#include <cstdlib>

namespace {
bool g_dispatching = false;  // output written by a callback is dropped, not re-dispatched
}

namespace RWS {

debug_buf::debug_buf()
{
    ResetPutArea();
    AddOutput(OutputToDebugger);
}

debug_buf::~debug_buf() { sync(); }

void debug_buf::ResetPutArea() { setp(m_buffer, m_buffer + kBufferSize - 1); }

void debug_buf::AddOutput(OutputCallback callback)
{
    if (callback && m_count < kMaxOutputs)
        m_outputs[m_count++] = callback;
}

void debug_buf::RemoveOutput(OutputCallback callback)
{
    for (int i = 0; i < m_count; ++i) {
        if (m_outputs[i] == callback) {
            m_outputs[i] = m_outputs[m_count - 1];
            m_outputs[--m_count] = nullptr;
            return;
        }
    }
}

void debug_buf::Dispatch(const char *text)
{
    if (g_dispatching)
        return;
    g_dispatching = true;
    for (int i = 0; i < m_count; ++i)
        m_outputs[i](text);
    g_dispatching = false;
}

int debug_buf::sync()
{
    // The put area ends one short of the buffer, so the terminator always fits.
    char *end = pptr();
    if (end > epptr()) {
        Dispatch("Warning: pptr() > epptr(), debug_buf buffer has been overrun.\n");
        end = epptr();
    }
    *end = '\0';
    Dispatch(m_buffer);
    ResetPutArea();
    return 0;
}

debug_buf::int_type debug_buf::overflow(int_type c)
{
    if (sync() != 0)
        return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

}  // namespace RWS

RWS::debug_ostream &GetDebugStream()
{
    // Built once and never destroyed before other statics that may still write at exit;
    // what is left in the buffer is flushed by an exit handler.
    static RWS::debug_buf *buffer = new RWS::debug_buf();
    static RWS::debug_ostream *stream = [] {
        auto *s = new RWS::debug_ostream(buffer);
        std::atexit([] { buffer->pubsync(); });
        return s;
    }();
    return *stream;
}

void OutputToDebugger(const char *text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}
