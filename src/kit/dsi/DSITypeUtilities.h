// Filling a SqlData with one piece of a character or binary value. A value
// may be delivered in pieces: `offset` bytes of it are skipped (those already
// delivered) and at most `maxSize` bytes are copied (-1: all the rest).
// Each function answers true while bytes remain after the piece, false once
// the piece reaches the end. A null source sets the SqlData to NULL (false);
// an empty source gives an empty, non-NULL value.
#pragma once

#include "kit/support/SqlData.h"
#include "kit/support/simba_wstring.h"

namespace Simba {
namespace DSI {

class DSITypeUtilities {
public:
    // UTF-8 text as the server sent it.
    static bool OutputVarCharStringData(const char* bytes, simba_signed_native length, Support::SqlData* out,
                                        simba_signed_native offset, simba_signed_native maxSize);
    static bool OutputVarBinaryData(const void* bytes, simba_signed_native length, Support::SqlData* out,
                                    simba_signed_native offset, simba_signed_native maxSize);
    // The text's UTF-16 code units; `offset` and `maxSize` count bytes and are
    // rounded down to whole code units (a maxSize of 1 still copies one).
    static bool OutputWVarCharStringData(const Support::simba_wstring* text, Support::SqlData* out,
                                         simba_signed_native offset, simba_signed_native maxSize);
};

} // namespace DSI
} // namespace Simba
