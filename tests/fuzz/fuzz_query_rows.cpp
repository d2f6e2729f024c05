// A query's description and data through the result set: the input is a run of frames (each frame's bytes
// 0-1 give its size), read as a statement reads them: SQLDARD or SQLCINRD describe the columns, QRYDSC
// builds the descriptor tree, QRYDTA blocks go to the row stream and EXTDTA objects to the LOB stream. The
// query is then finished and fetched to its end through the row parser, each value decoded as the driver's
// result set decodes it for its column's type. Checks: only DRDAException leaves the library (the kit's
// ErrorException from the value decoders); the fetch loop ends within as many rows as the row stream holds
// bytes (every row reads at least one byte); a fetch after the end reports no row.
#include "fuzz_support.h"

using namespace tavlor_fuzz;
namespace types = drda::types;

namespace {

const UCHAR ENC = types::DRDA_UTF8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    drda::DRDA_ResultSet rs;
    size_t rowBytes = 0;
    for (Bytes& f : splitFrames(data, size)) {
        if (f.size() < 10)
            continue;
        types::buffer frame(f.data(), f.size());
        switch (be16(&f[8])) {
        case 0x2411:
            tolerate("SQLDARD", [&] {
                drda::DRDA_Columns cols;
                drda::DRDA_SQLDARD dard(frame, cols, ENC);
                rs.addColumns(cols);
            });
            break;
        case 0x240B:
            tolerate("SQLCINRD", [&] { drda::DRDA_SQLCINRD cinrd(frame, rs, ENC); });
            break;
        case 0x241A:
            tolerate("QRYDSC", [&] { drda::DRDA_QRYDSC dsc(frame, rs, ENC); });
            break;
        case 0x241B:
            tolerate("QRYDTA", [&] {
                drda::DRDA_QRYDTA blk(frame, rs, ENC);
                rowBytes += f.size(); // at least the payload the block appended
            });
            break;
        case 0x146C:
            tolerate("EXTDTA", [&] {
                drda::IObject ext(frame, types::DRDA_EBCDIC);
                rs.appendToExternalData(ext.content());
            });
            break;
        default: break;
        }
    }
    rs.finalize(false);
    fetchAll(rs, rowBytes);
    return 0;
}
