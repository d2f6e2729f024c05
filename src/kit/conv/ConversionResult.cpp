/*
 * Maps each ConversionResult to its five-character SQLSTATE and to the kit's message key, and
 * builds from those two lookups the ErrorException that a caller raises or posts. Both switches
 * list the same codes, so a code added to the enumeration needs a case in each. Without that case,
 * its diagnostic falls back to HY000 and GeneralError.
 */
#include "kit/conv/ConversionResult.h"

#include "kit/support/MessageSource.h"

namespace Simba {
namespace Support {

const char* ConversionResultSqlState(ConversionResult r)
{
    switch (r) {
    case CONV_SUCCESS:
        return "00000";
    case CONV_STRING_TRUNCATED:
        return "01004";
    case CONV_FRACTIONAL_TRUNCATED:
        return "01S07";
    case CONV_RESTRICTED_TYPE:
        return "07006";
    case CONV_STRING_TRUNCATED_ERROR:
        return "22001";
    case CONV_OUT_OF_RANGE:
        return "22003";
    case CONV_INVALID_DATETIME:
        return "22007";
    case CONV_DATETIME_OVERFLOW:
        return "22008";
    case CONV_INVALID_CHAR_VALUE:
        return "22018";
    case CONV_INVALID_BUFFER_TYPE:
        return "HY003";
    case CONV_INVALID_LENGTH:
        return "HY090";
    case CONV_PIECES_NOT_ALLOWED:
        return "HY019";
    }
    // Reached only for a value that is none of the listed enumerators, such as an integer cast
    // into the enum.
    return "HY000";
}

const char* ConversionResultMessageKey(ConversionResult r)
{
    switch (r) {
    case CONV_SUCCESS:
        return "Success";
    case CONV_STRING_TRUNCATED:
        return "StringRightTruncated";
    case CONV_FRACTIONAL_TRUNCATED:
        return "FractionalTruncation";
    case CONV_RESTRICTED_TYPE:
        return "RestrictedDataTypeConversion";
    case CONV_STRING_TRUNCATED_ERROR:
        return "StringRightTruncatedError";
    case CONV_OUT_OF_RANGE:
        return "NumericValueOutOfRange";
    case CONV_INVALID_DATETIME:
        return "InvalidDatetimeValue";
    case CONV_DATETIME_OVERFLOW:
        return "DatetimeFieldOverflow";
    case CONV_INVALID_CHAR_VALUE:
        return "InvalidCharValueForCast";
    case CONV_INVALID_BUFFER_TYPE:
        return "InvalidAppBufferType";
    case CONV_INVALID_LENGTH:
        return "InvalidStringOrBufferLength";
    case CONV_PIECES_NOT_ALLOWED:
        return "NonCharDataInPieces";
    }
    // The same fallback as the SQLSTATE lookup, so an unlisted value gives a matching
    // general-error pair.
    return "GeneralError";
}

ErrorException MakeConversionError(ConversionResult r, simba_signed_native rowNumber, simba_int32 columnNumber)
{
    // The message key goes in as wide text with an empty argument list, so no parameters are
    // supplied to the message. The row and column default to -1 in the header.
    return ErrorException(SQLState(ConversionResultSqlState(r)), KIT_SUPPORT_COMPONENT_ID,
                          simba_wstring(ConversionResultMessageKey(r)), std::vector<simba_wstring>(), rowNumber,
                          columnNumber);
}

} // namespace Support
} // namespace Simba
