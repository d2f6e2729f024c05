// The kit's view of a driver statement. Only its lifetime is fixed here; the
// statement operations join it with the statement layer.
#pragma once

namespace Simba {
namespace DSI {

class IStatement {
public:
    virtual ~IStatement() = default;
};

} // namespace DSI
} // namespace Simba
