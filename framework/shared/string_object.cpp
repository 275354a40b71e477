/*
 * Splits a string lazily, one token per Next, skipping runs of delimiters so that no token is
 * empty. With "," as delimiter, "a,,b" gives "a" at position 1, "b" at position 4, then -1.
 */
#include "framework/shared/string_object.h"

CStringTokenizer CString::Tokenize(const CString &delimiters) const { return CStringTokenizer(this, delimiters); }

CStringTokenizer::CStringTokenizer(const CString *source, const CString &delimiters)
    : m_delimiters(delimiters), m_source(source), m_position(0)
{
    Next();
}

void CStringTokenizer::Next()
{
    if (!m_source || m_position < 0 || static_cast<size_t>(m_position) >= m_source->size()) {
        m_position = -1;
        return;
    }
    const size_t start = m_source->find_first_not_of(m_delimiters, static_cast<size_t>(m_position));
    if (start == CString::npos) {
        m_position = -1;
        return;
    }
    size_t end = m_source->find_first_of(m_delimiters, start);
    if (end == CString::npos)
        end = m_source->size();
    m_token = CString::Base(m_source->substr(start, end - start));
    // The position is the token's end, where the next search starts.
    m_position = static_cast<int>(end);
}
