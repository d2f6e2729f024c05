/*
 * Copies one piece of a character or binary value into a SqlData. All three entry points share one
 * helper that clamps the skipped offset and the piece size to whole units: 1 byte for narrow text
 * and binary, 2 bytes for UTF-16 text.
 */
#include "kit/dsi/DSITypeUtilities.h"

namespace Simba {
namespace DSI {

using Support::SqlData;

namespace {

// Returns false for a null SqlData without touching anything, and for a null source after marking
// it NULL.
bool OutputPiece(const void* bytes, simba_signed_native length, SqlData* out, simba_signed_native offset,
                 simba_signed_native maxSize, simba_signed_native unit)
{
    if (out == nullptr)
        return false;
    if (bytes == nullptr) {
        out->SetNull(true);
        return false;
    }
    // A negative length or offset counts as 0, so the result is an empty, non-NULL value rather
    // than an out-of-range copy.
    if (length < 0)
        length = 0;
    if (offset < 0)
        offset = 0;
    // Rounds down to a unit boundary so a UTF-16 piece never starts mid code unit: offset 5 with
    // unit 2 becomes 4.
    offset -= offset % unit;
    if (offset > length)
        offset = length;
    simba_signed_native remaining = length - offset;
    simba_signed_native take = remaining;
    if (maxSize >= 0) {
        // The limit is rounded down to whole units, such as maxSize 7 with unit 2 giving 6. A
        // maxSize of 1 with unit 2 would round to 0 and is raised to 2 so the piece still
        // advances. A maxSize of 0 copies nothing.
        simba_signed_native limit = maxSize - maxSize % unit;
        if (limit == 0 && maxSize > 0)
            limit = unit;
        if (limit < take)
            take = limit;
    }
    out->SetBytes(static_cast<const simba_byte*>(bytes) + offset, static_cast<simba_uint32>(take));
    // With length 10, offset 4 and limit 4, take is 4 and remaining is 6, so the answer is true
    // because bytes are left.
    return take < remaining;
}

} // namespace

bool DSITypeUtilities::OutputVarCharStringData(const char* bytes, simba_signed_native length, SqlData* out,
                                               simba_signed_native offset, simba_signed_native maxSize)
{
    return OutputPiece(bytes, length, out, offset, maxSize, 1);
}

bool DSITypeUtilities::OutputVarBinaryData(const void* bytes, simba_signed_native length, SqlData* out,
                                           simba_signed_native offset, simba_signed_native maxSize)
{
    return OutputPiece(bytes, length, out, offset, maxSize, 1);
}

bool DSITypeUtilities::OutputWVarCharStringData(const Support::simba_wstring* text, SqlData* out,
                                                simba_signed_native offset, simba_signed_native maxSize)
{
    if (text == nullptr)
        return OutputPiece(nullptr, 0, out, offset, maxSize, 2);
    // GetLength counts UTF-16 code units, so it is doubled to give the byte length.
    return OutputPiece(text->GetBuffer(), static_cast<simba_signed_native>(text->GetLength()) * 2, out, offset,
                       maxSize, 2);
}

} // namespace DSI
} // namespace Simba
