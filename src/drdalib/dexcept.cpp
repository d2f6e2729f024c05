/*
 * DRDAException keeps its message as a string and returns it from what(); DRDARaise::Throw throws
 * one carrying a fixed generic message.
 */
#include "drdalib/dexcept.h"

namespace drda {

DRDAException::DRDAException() = default;

// A null message is stored as empty, so what() never returns null.
DRDAException::DRDAException(const char* _Message) : __msg(_Message ? _Message : "") {}

DRDAException::DRDAException(const DRDAException& other) = default;

DRDAException& DRDAException::operator=(const DRDAException& other) = default;

DRDAException::~DRDAException() noexcept = default;

const char* DRDAException::what() const noexcept
{
    return __msg.c_str();
}

void DRDARaise::Throw()
{
    throw DRDAException("General Exception");
}

} // namespace drda
