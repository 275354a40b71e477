// The utility library's one exception: a message text. Thrown by value, caught by type.
#pragma once

#include <exception>
#include <string>

class CAWException : public std::exception {
public:
    CAWException() = default;
    explicit CAWException(const char *message) : m_message(message ? message : ""), m_hasMessage(message != nullptr) {}
    CAWException(const CAWException &other) = default;
    ~CAWException() override = default;

    // "" when there is none.
    virtual const char *GetMessage() const { return m_message.c_str(); }
    bool HasMessage() const { return m_hasMessage; }
    const char *what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
    bool m_hasMessage = false;
};
