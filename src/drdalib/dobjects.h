// Objects that follow a request in the same chain: the SQL statement text
// (SQLSTT), the parameter data (SQLDTA: an FD:OCA descriptor and the values)
// and one externalized value (EXTDTA) per LOB parameter; and the FD:OCA
// constants the library shares.
#pragma once

#include <string>

#include "drdalib/dbuffer.h"
#include "drdalib/dcommand.h"
#include "drdalib/dparam.h"
#include "drdalib/dtypes.h"

namespace drda {

class FDOConstants {
public:
    static constexpr UCHAR CPT_TRIPLET_TYPE = 0x7F;
    static constexpr UCHAR MDD_TRIPLET_TYPE = 0x78;
    static constexpr UCHAR GDA_TRIPLET_TYPE = 0x75;
    static constexpr UCHAR NGDA_TRIPLET_TYPE = 0x76;
    static constexpr UCHAR RLO_TRIPLET_TYPE = 0x71;
    static constexpr UCHAR SDA_TRIPLET_TYPE = 0x70;
    static constexpr UCHAR SDA_MD_TYPE = 1;
    static constexpr UCHAR GDA_MD_TYPE = 2;
    static constexpr UCHAR ROW_MD_TYPE = 3;
    static constexpr UCHAR SQLCARD_LID = 0x54;
    static constexpr UCHAR SQLCADTA_LID = 0xE0;
    static constexpr UCHAR SQLDTA_LID = 0xE4;
    static constexpr UCHAR SQLDTAGRP_LID = 0xD0;
    static constexpr UCHAR NULL_LID = 0x00;
    static constexpr UCHAR INDICATOR_NULLABLE = 0x00;
    static constexpr UCHAR NULL_DATA = 0xFF;
    static constexpr UCHAR TYP_NULLIND = 1;
    static constexpr UCHAR MAX_ENV_LID = 0x49;
    static constexpr UCHAR MAX_VARS_IN_NGDA = 84;
    static constexpr UCHAR FULL_NGDA_SIZE = 255;
    static constexpr UCHAR MDD_TRIPLET_SIZE = 7;
    static constexpr UCHAR SDA_TRIPLET_SIZE = 12;
    static constexpr UCHAR SQLDTA_RLO_SIZE = 6;
    static constexpr UCHAR RLO_RPT_GRP_SIZE = 3;
    static constexpr UCHAR SQLDTAGRP_SIZE = 3;
    static constexpr UCHAR CPT_SIZE = 3;
    static constexpr UCHAR FDODSC_FOOTER_SIZE = 6;
    static constexpr UCHAR SQLDTAGRP_COL_DSC_SIZE = 3;
    static constexpr UCHAR MAX_OVERRIDES = 250;
    static constexpr UCHAR MDD_REST_SIZE = 5;
    static constexpr int SQLSTATE_EOD_SNIFF_SIZE = 18;

    // 06 71 E4 D0 00 01: the input row repeats the data group once.
    static types::buffer SQLDTA_RLO();
    // The 62-byte SQL communication area of an end-of-data answer (SQLCODE
    // 100, SQLSTATE 02000), as a pattern whose '?' bytes match anything: the
    // server's SQLERRPROC "CSS" plus its version is matched as "CSS?????".
    static types::buffer SQLCAGRP_EOD();
    // The built-in environment descriptor (687 bytes, 38 triplets) that the
    // row parser reads before every query descriptor.
    static types::buffer ALL_EDU_DESC();
    static bool isNullable(int fdocaType) { return (fdocaType & 1) != 0; }
};

// SQL statement text objects.
class IRawSQL {
public:
    IRawSQL(USHORT cp, UCHAR format, USHORT rqscrr, UCHAR encode);
    virtual ~IRawSQL();
    // The DSS length: P + 10, or P + 14 when P (text + 6) exceeds 32763.
    virtual size_t size();
    // Empties `buf` and writes the object; short DDM length P, else 0x8008
    // with P as UINT32.
    virtual bool build(types::buffer& buf);

protected:
    UCHAR __format;
    USHORT __rqscrr;
    UCHAR __encode;
    USHORT __codepoint;
    std::string __sql;
};

class DRDA_SQLSTT : public IRawSQL {
public:
    DRDA_SQLSTT(UCHAR format, USHORT rqscrr, const std::string& sql);
};

// The FDODSC parameter. Its payload collects one 3-byte entry per value
// (type byte, USHORT length); build() groups them into an NGDA triplet of up
// to 84 entries followed by continuation triplets of up to 84, then the row
// layout.
class FDO_GDARLO : public types::Parameter {
public:
    FDO_GDARLO();
    size_t size() override;
    bool build(types::buffer& buf) override;
    size_t entries();
    // The FDODSC payload (triplets and row layout) for `n` entries.
    static size_t payloadFor(size_t n);
};

// A data parameter (FDODTA) or, derived, an EXTDTA object: short length form
// up to 32763 payload bytes, else 0x8008 with the payload length as UINT32.
class FDO_DTA : public types::Parameter {
public:
    explicit FDO_DTA(USHORT cp);
    size_t size() override;
    bool build(types::buffer& buf) override;
};

// Why the last addDTA answered false, as the SQLSTATE to report.
namespace dta_refusal {
static const char* const NONE = "";
static const char* const NUMERIC_OUT_OF_RANGE = "22003"; // decimal overflow, NaN, infinity
static const char* const BAD_NUMBER = "22018";           // not a number, wrong width
static const char* const STRING_TOO_LONG = "22001";      // over 65535 bytes (LOB: 4 GiB)
static const char* const BAD_DATETIME = "22007";         // not 10, 8 or 29 bytes
static const char* const BAD_TYPE = "HY004";             // a type the library cannot send
static const char* const TOO_MANY = "54001";             // descriptor over 32763 bytes
} // namespace dta_refusal

// One parameter value in its wire form: the descriptor entry (type byte,
// declared length) and the value's bytes, `head` (indicator, length prefix
// or the fixed-size value) followed by `tail` (text or bytes of the
// caller's, not copied).
struct EncodedDTA {
    static constexpr int MAX_PACKED = 32;
    UCHAR type = 0;
    USHORT sizeMax = 0;
    UCHAR head[1 + MAX_PACKED];
    size_t headLen = 0;
    const UCHAR* tail = nullptr;
    size_t tailLen = 0;
};

// Encodes one value as FDO_GDARLO_DTA::addDTA describes; answers the refusal
// (dta_refusal::NONE, an empty text, when the value can be sent).
const char* encodeDTA(UCHAR typeId, size_t sizeMax, const void* pv, size_t len, bool isNull, EncodedDTA& e);

// The descriptor and data parameters of an SQLDTA.
class FDO_GDARLO_DTA {
public:
    FDO_GDARLO_DTA();
    ~FDO_GDARLO_DTA();

    size_t size();
    bool build(types::buffer& buf);

    // Adds one parameter value: `typeId` the FD:OCA type byte, `sizeMax` the
    // declared length (precision << 8 | scale for DECIMAL; LOBs always
    // announce 0x8004), `pv`/`len` the value bytes, `isNull` whether the
    // value is null. A null goes as the nullable form of the type with the
    // indicator FF; a non-null value of a nullable type gets the indicator
    // 00. Value bytes by type:
    //   INTEGER, SMALLINT, BIGINT, REAL, DOUBLE: exactly 4, 2, 8, 4, 8 bytes
    //     in host order, sent big-endian;
    //   DECIMAL/NUMERIC: exact decimal text (sign, digits, optional point),
    //     cut at the scale and packed;
    //   DATE, TIME, TIMESTAMP: text of exactly 10, 8 or 29 bytes;
    //   character types: USHORT length and the bytes (at most 65535);
    //   BOOLEAN: the first byte (at least one);
    //   BLOB, CLOB: UINT32 length; the bytes travel in an EXTDTA.
    // Answers false, adding nothing, when the value cannot be sent as it
    // stands; refusal() then names the reason.
    bool addDTA(UCHAR typeId, size_t sizeMax, const void* pv, size_t len, bool isNull);
    const char* refusal() const { return __refusal; }
    size_t count() { return __dsc.entries(); }

    FDO_GDARLO& dsc() { return __dsc; }
    FDO_DTA& dta() { return __dta; }

private:
    FDO_GDARLO __dsc;
    FDO_DTA __dta;
    const char* __refusal;
};

class DRDA_SQLDTA : public ICommand {
public:
    DRDA_SQLDTA(UCHAR format, USHORT rqscrr);
    size_t size() override;
    bool build(types::buffer& buf) override;
    bool addDTA(UCHAR typeId, size_t sizeMax, const void* pv, size_t len, bool isNull)
    {
        return __gdarlo_dta.addDTA(typeId, sizeMax, pv, len, isNull);
    }
    const char* refusal() const { return __gdarlo_dta.refusal(); }

private:
    FDO_GDARLO_DTA __gdarlo_dta;
};

// One LOB value as an EXTDTA object: 00 first for a nullable type, then the
// bytes, then the status byte 7F.
class DRDA_FDOEXT : public FDO_DTA {
public:
    DRDA_FDOEXT(UCHAR format, USHORT rqscrr, UCHAR drdaType, const void* pv, size_t len);
    size_t size() override;
    bool build(types::buffer& buf) override;

private:
    UCHAR __format;
    USHORT __rqscrr;
};

} // namespace drda
