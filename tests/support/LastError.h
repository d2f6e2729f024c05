// The SQLSTATE of the last error a DRDA connection or statement recorded
// (anything with getLastError(state, tokens)), and its message tokens when
// asked for.
#pragma once

#include <string>
#include <vector>

namespace tavlor_test {

template <class WithLastError>
std::string LastState(WithLastError& source, std::vector<std::string>* tokens = nullptr)
{
    std::string state;
    std::vector<std::string> t;
    source.getLastError(state, t);
    if (tokens)
        *tokens = t;
    return state;
}

} // namespace tavlor_test
