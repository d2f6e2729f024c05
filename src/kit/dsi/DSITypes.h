// Small enumerations shared by the statement side of the kit and the driver.
#pragma once

namespace Simba {
namespace DSI {

// Cursor movement asked of a result. Forward-only results honour only DSI_DIR_NEXT.
enum DSIDirection {
    DSI_DIR_FIRST = 0,
    DSI_DIR_LAST = 1,
    DSI_DIR_NEXT = 2,
    DSI_DIR_PRIOR = 3,
    DSI_DIR_ABSOLUTE = 4,
    DSI_DIR_RELATIVE = 5,
    DSI_DIR_BOOKMARK = 6
};

enum ResultType { ROW_COUNT = 0, RESULT_SET = 1 };

enum DSINullable { DSI_NO_NULLS = 0, DSI_NULLABLE = 1, DSI_NULLABLE_UNKNOWN = 2 };

enum DSISearchable { DSI_UNSEARCHABLE = 0, DSI_LIKE_ONLY = 1, DSI_ALL_EXCEPT_LIKE = 2, DSI_SEARCHABLE = 3 };

enum DSIUpdatable { DSI_READ_ONLY = 0, DSI_WRITE = 1, DSI_READWRITE_UNKNOWN = 2 };

enum DSIParameterType {
    DSI_PARAM_UNKNOWN = 0,
    DSI_PARAM_INPUT = 1,
    DSI_PARAM_INPUT_OUTPUT = 2,
    DSI_PARAM_OUTPUT = 4,
    DSI_PARAM_RETURN_VALUE = 5
};

enum DSIParamSetStatus { DSI_PARAMSET_SUCCESS = 0, DSI_PARAMSET_ERROR = 1, DSI_PARAMSET_UNUSED = 2,
                         DSI_PARAMSET_SUCCESS_WITH_INFO = 3 };

} // namespace DSI
} // namespace Simba
