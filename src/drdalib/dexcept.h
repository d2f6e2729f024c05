// The DRDA library's one exception: thrown for a protocol violation, a reply
// or value the library cannot handle, or malformed input from the wire.
#pragma once

#include <exception>
#include <string>

namespace drda {

class DRDAException : public std::exception {
public:
    DRDAException();
    explicit DRDAException(const char* _Message);
    DRDAException(const DRDAException& other);
    DRDAException& operator=(const DRDAException& other);
    virtual ~DRDAException() noexcept;

    virtual const char* what() const noexcept override;

private:
    std::string __msg;
};

class DRDARaise {
public:
    // Throws DRDAException("General Exception").
    [[noreturn]] static void Throw();
};

} // namespace drda
