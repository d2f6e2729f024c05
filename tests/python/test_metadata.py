"""What the driver says about the server's types, tables and functions, checked against what the
server then does: the scalar functions SQLGetInfo lists run in their ODBC meaning and the ones it
leaves out fail (CHAR, whose namesake in the server means something else, by name at prepare);
SQLGetTypeInfo and SQLSpecialColumns describe types the way ODBC defines the columns, as SQLColumns
does for the same columns."""
import datetime
import math
import unittest

import odbc_env
from odbc_env import SharedCursorTest, require_server

import pyodbc

STR, NUM, TD, SYS = (pyodbc.SQL_STRING_FUNCTIONS, pyodbc.SQL_NUMERIC_FUNCTIONS, pyodbc.SQL_TIMEDATE_FUNCTIONS,
                     pyodbc.SQL_SYSTEM_FUNCTIONS)

# (information type, SQL_FN_* bit, escape call, expected value): a float is compared to 1e-9.
ADVERTISED = [
    (STR, 0x00080000, "BIT_LENGTH('ab')", 16),
    (STR, 0x00100000, "CHAR_LENGTH('abc')", 3),
    (STR, 0x00200000, "CHARACTER_LENGTH('abc')", 3),
    (STR, 0x00000001, "CONCAT('a', 'b')", "ab"),
    (STR, 0x00000002, "INSERT('abcdef', 2, 3, 'XY')", "aXYef"),
    (STR, 0x00000004, "LEFT('abc', 2)", "ab"),
    (STR, 0x00000010, "LENGTH('abc  ')", 3),  # trailing blanks are not counted
    (STR, 0x00000020, "LOCATE('b', 'abcb', 3)", 4),
    (STR, 0x00000040, "LCASE('AbC')", "abc"),
    (STR, 0x00000008, "LTRIM('  a ')", "a "),
    (STR, 0x00400000, "OCTET_LENGTH('abc')", 3),
    (STR, 0x00000200, "RIGHT('abc', 2)", "bc"),
    (STR, 0x00000400, "RTRIM(' a  ')", " a"),
    (STR, 0x00000800, "SUBSTRING('abcd', 2, 2)", "bc"),
    (STR, 0x00001000, "UCASE('aBc')", "ABC"),
    (NUM, 0x00000001, "ABS(-2)", 2),
    (NUM, 0x00000002, "ACOS(1)", 0.0),
    (NUM, 0x00000004, "ASIN(1)", math.pi / 2),
    (NUM, 0x00000008, "ATAN(1)", math.pi / 4),
    (NUM, 0x00000010, "ATAN2(1, 1)", math.pi / 4),
    (NUM, 0x00000020, "CEILING(1.2)", 2),
    (NUM, 0x00000040, "COS(0)", 1.0),
    (NUM, 0x00000080, "COT(1)", 1 / math.tan(1)),
    (NUM, 0x00040000, "DEGREES(1)", 180 / math.pi),
    (NUM, 0x00000100, "EXP(1)", math.e),
    (NUM, 0x00000200, "FLOOR(1.8)", 1),
    (NUM, 0x00000400, "LOG(10)", math.log(10)),
    (NUM, 0x00080000, "LOG10(1000)", 3.0),
    (NUM, 0x00000800, "MOD(7, 3)", 1),
    (NUM, 0x00010000, "PI()", math.pi),
    (NUM, 0x00200000, "RADIANS(180)", math.pi),
    (NUM, 0x00001000, "SIGN(-3)", -1),
    (NUM, 0x00002000, "SIN(1)", math.sin(1)),
    (NUM, 0x00004000, "SQRT(16)", 4.0),
    (NUM, 0x00008000, "TAN(1)", math.tan(1)),
    (TD, 0x00000004, "DAYOFMONTH({d '2020-01-02'})", 2),
    (TD, 0x00000020, "MONTH({d '2020-01-02'})", 1),
    (TD, 0x00000100, "YEAR({d '2020-01-02'})", 2020),
    (TD, 0x00000400, "HOUR({t '03:04:05'})", 3),
    (TD, 0x00000800, "MINUTE({t '03:04:05'})", 4),
    (TD, 0x00001000, "SECOND({t '03:04:05'})", 5),
    (TD, 0x00000002, "CURDATE()", datetime.date),
    (TD, 0x00020000, "CURRENT_DATE()", datetime.date),
    (TD, 0x00000200, "CURTIME()", datetime.time),
    (TD, 0x00040000, "CURRENT_TIME()", datetime.time),
    (TD, 0x00080000, "CURRENT_TIMESTAMP()", datetime.datetime),
    (SYS, 0x00000001, "USER()", None),  # the login name, checked below
]

# ODBC scalar functions the server has no counterpart of: (information type, bit, escape call).
UNADVERTISED = [
    (STR, 0x00002000, "ASCII('a')"),
    (STR, 0x00004000, "CHAR(65)"),
    (STR, 0x00008000, "DIFFERENCE('a', 'b')"),
    (STR, 0x00800000, "POSITION('b' IN 'abc')"),
    (STR, 0x00000080, "REPEAT('a', 3)"),
    (STR, 0x00000100, "REPLACE('abc', 'b', 'x')"),
    (STR, 0x00020000, "SOUNDEX('abc')"),
    (STR, 0x00040000, "SPACE(3)"),
    (NUM, 0x00100000, "POWER(2, 3)"),
    (NUM, 0x00400000, "ROUND(2.5, 0)"),
    (NUM, 0x00800000, "TRUNCATE(2.5, 0)"),
    (TD, 0x00008000, "DAYNAME({d '2020-01-02'})"),
    (TD, 0x00000008, "DAYOFWEEK({d '2020-01-02'})"),
    (TD, 0x00000010, "DAYOFYEAR({d '2020-01-02'})"),
    (TD, 0x00100000, "EXTRACT(YEAR FROM {d '2020-01-02'})"),
    (TD, 0x00010000, "MONTHNAME({d '2020-01-02'})"),
    (TD, 0x00000001, "NOW()"),
    (TD, 0x00000040, "QUARTER({d '2020-01-02'})"),
    (TD, 0x00000080, "WEEK({d '2020-01-02'})"),
    (SYS, 0x00000002, "DATABASE()"),
    (SYS, 0x00000004, "IFNULL(NULL, 1)"),
]


@require_server
class ScalarFunctionsTest(SharedCursorTest):
    def test_advertised_functions_run_in_their_odbc_meaning(self):
        for info, bit, call, want in ADVERTISED:
            with self.subTest(call=call):
                self.assertTrue(self.cn.getinfo(info) & bit, "not advertised")
                got = self.cur.execute("SELECT {fn %s} FROM SYSIBM.SYSDUMMY1" % call).fetchone()[0]
                if want is None:
                    self.assertEqual(odbc_env.SERVER["uid"].upper(), got.strip().upper())
                elif isinstance(want, type):
                    self.assertIsInstance(got, want)
                elif isinstance(want, float):
                    self.assertAlmostEqual(want, float(got), places=9)
                else:
                    self.assertEqual(want, got)

    def test_functions_left_out_are_not_advertised_and_fail(self):
        for info, bit, call in UNADVERTISED:
            with self.subTest(call=call):
                self.assertFalse(self.cn.getinfo(info) & bit, "advertised")
                with self.assertRaises(pyodbc.Error) as e:
                    self.cur.execute("SELECT {fn %s} FROM SYSIBM.SYSDUMMY1" % call).fetchall()
                if call.startswith("CHAR("):
                    # Refused by the driver, not run as the server's CHAR ('65').
                    self.assertEqual("HYC00", e.exception.args[0])
                    self.assertIn("CHAR", e.exception.args[1])


# SQLGetTypeInfo, per type: UNSIGNED_ATTRIBUTE, FIXED_PREC_SCALE, AUTO_UNIQUE_VALUE, MINIMUM_SCALE,
# MAXIMUM_SCALE, NUM_PREC_RADIX, SQL_DATA_TYPE, SQL_DATETIME_SUB, INTERVAL_PRECISION, LITERAL_PREFIX,
# LITERAL_SUFFIX, CREATE_PARAMS. The first three and the radix apply to numbers only, the scales to
# numbers and times with seconds; no type has a predefined precision and scale.
TYPE_INFO = {
    "BOOLEAN": (None, 0, None, None, None, None, -7, None, None, None, None, None),
    "BIGINT": (0, 0, 1, 0, 0, 10, -5, None, None, None, None, None),
    "LONG VARCHAR FOR BIT DATA": (None, 0, None, None, None, None, -4, None, None, "X'", "'", None),
    "BLOB": (None, 0, None, None, None, None, -4, None, None, None, None, "length"),
    "VARCHAR () FOR BIT DATA": (None, 0, None, None, None, None, -3, None, None, "X'", "'", "length"),
    "CHAR () FOR BIT DATA": (None, 0, None, None, None, None, -2, None, None, "X'", "'", "length"),
    "LONG VARCHAR": (None, 0, None, None, None, None, -1, None, None, "'", "'", None),
    "CLOB": (None, 0, None, None, None, None, -1, None, None, "'", "'", "length"),
    "CHAR": (None, 0, None, None, None, None, 1, None, None, "'", "'", "length"),
    "NUMERIC": (0, 0, 0, 0, 31, 10, 2, None, None, None, None, "precision,scale"),
    "DECIMAL": (0, 0, 0, 0, 31, 10, 3, None, None, None, None, "precision,scale"),
    "INTEGER": (0, 0, 1, 0, 0, 10, 4, None, None, None, None, None),
    "SMALLINT": (0, 0, 1, 0, 0, 10, 5, None, None, None, None, None),
    "FLOAT": (0, 0, 0, None, None, 2, 6, None, None, None, None, "precision"),
    "REAL": (0, 0, 0, None, None, 2, 7, None, None, None, None, None),
    "DOUBLE": (0, 0, 0, None, None, 2, 8, None, None, None, None, None),
    "VARCHAR": (None, 0, None, None, None, None, 12, None, None, "'", "'", "length"),
    "DATE": (None, 0, None, None, None, None, 9, 1, None, "'", "'", None),
    "TIME": (None, 0, None, 0, 0, None, 9, 2, None, "'", "'", None),
    "TIMESTAMP": (None, 0, None, 9, 9, None, 9, 3, None, "'", "'", None),
}


@require_server
class TypeInfoTest(SharedCursorTest):
    def test_each_row_answers_as_odbc_defines_the_columns(self):
        rows = {r.type_name: r for r in self.cur.getTypeInfo().fetchall()}
        self.assertEqual(sorted(TYPE_INFO), sorted(rows))
        for name, want in TYPE_INFO.items():
            r = rows[name]
            with self.subTest(type=name):
                self.assertEqual(want, (r.unsigned_attribute, r.fixed_prec_scale, r.auto_unique_value,
                                        r.minimum_scale, r.maximum_scale, r.num_prec_radix, r.sql_data_type,
                                        r.sql_datetime_sub, r.interval_precision, r.literal_prefix,
                                        r.literal_suffix, r.create_params))


@require_server
class SpecialColumnsTest(SharedCursorTest):
    # Key columns: (definition, COLUMN_SIZE, DECIMAL_DIGITS) as ODBC defines them.
    KEY = [
        ("A INTEGER", 10, 0), ("B DECIMAL(12,3)", 12, 3), ("C TIMESTAMP", 29, 9), ("D VARCHAR(20)", 20, None),
        ("E SMALLINT", 5, 0), ("F BIGINT", 19, 0), ("G CHAR(5)", 5, None), ("H DATE", 10, None),
        ("I TIME", 8, 0), ("J DOUBLE", 52, None), ("K REAL", 23, None), ("L CHAR(4) FOR BIT DATA", 4, None),
        ("M VARCHAR(8) FOR BIT DATA", 8, None), ("N BOOLEAN", 1, None), ("O DECIMAL(5,0)", 5, 0),
        ("P NUMERIC(7,7)", 7, 7),
    ]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cur = cls.cn.cursor()
        for t in ("PYMETA_PK", "PYMETA_U", "PYMETAXU", "PYMETA_NONE", "PYMETAB.PYMETA_U"):
            odbc_env.drop(cur, t)
        cols = ", ".join(d + " NOT NULL" for d, _, _ in cls.KEY)
        cur.execute("CREATE TABLE PYMETA_PK (%s, NOTE VARCHAR(10), PRIMARY KEY (%s))"
                    % (cols, ", ".join(d.split()[0] for d, _, _ in cls.KEY)))
        # A unique key of decimals, beside tables whose names the server's LIKE also takes for it
        # (in the same schema and in another) and whose same-named columns have other scales.
        cur.execute("CREATE TABLE PYMETA_U (K DECIMAL(9,4) NOT NULL UNIQUE, V DECIMAL(9,2))")
        cur.execute("CREATE TABLE PYMETAXU (K DECIMAL(9,2) NOT NULL UNIQUE)")
        try:
            cur.execute("CREATE SCHEMA PYMETAB")
        except pyodbc.Error:
            pass
        cur.execute("CREATE TABLE PYMETAB.PYMETA_U (K DECIMAL(9,1) NOT NULL UNIQUE)")
        cur.execute("CREATE TABLE PYMETA_NONE (K DECIMAL(9,4))")
        cur.close()

    def sizes(self, rows):
        return {r.column_name: (r.data_type, r.column_size, r.buffer_length, r.decimal_digits) for r in rows}

    def test_best_rowid_sizes_are_those_of_sqlcolumns(self):
        special = self.sizes(self.cur.rowIdColumns("PYMETA_PK").fetchall())
        columns = self.sizes(self.cur.columns("PYMETA_PK").fetchall())
        self.assertEqual(sorted(d.split()[0] for d, _, _ in self.KEY), sorted(special))
        for definition, size, digits in self.KEY:
            name = definition.split()[0]
            with self.subTest(column=definition):
                self.assertEqual((size, digits), (special[name][1], special[name][3]))
                self.assertEqual(columns[name], special[name])

    def test_decimal_scales_come_from_the_named_table(self):
        own = odbc_env.SERVER["uid"].upper()
        # No key: every column, the scale still that of the table's own column.
        cases = [("PYMETA_U", own, 4), ("PYMETA_U", "PYMETAB", 1), ("PYMETAXU", None, 2), ("PYMETA_NONE", None, 4)]
        for table, schema, scale in cases:
            with self.subTest(table=table, schema=schema):
                rows = self.cur.rowIdColumns(table, schema=schema).fetchall()
                self.assertEqual([("K", 9, scale)], [(r.column_name, r.column_size, r.decimal_digits) for r in rows])

    def test_no_row_version_columns(self):
        for table in ("PYMETA_PK", "PYMETA_NONE"):
            self.assertEqual([], self.cur.rowVerColumns(table).fetchall(), table)



@require_server
class RadixTest(SharedCursorTest):
    # (type, NUM_PREC_RADIX): a radix for numbers only, none for times, text or BOOLEAN.
    TYPES = [("INTEGER", 10), ("DECIMAL(12,3)", 10), ("DOUBLE", 2), ("REAL", 2), ("DATE", None), ("TIME", None),
             ("TIMESTAMP", None), ("VARCHAR(5)", None), ("BOOLEAN", None)]

    def test_num_prec_radix_of_table_and_procedure_columns(self):
        cur = self.cur
        odbc_env.drop(cur, "PYMETA_RADIX")
        try:
            cur.execute("DROP PROCEDURE PYMETA_RADIXP")
        except pyodbc.Error:
            pass
        cols = ", ".join("C%d %s" % (i, t) for i, (t, _) in enumerate(self.TYPES))
        cur.execute("CREATE TABLE PYMETA_RADIX (%s)" % cols)
        cur.execute("CREATE PROCEDURE PYMETA_RADIXP (%s) PARAMETER STYLE JAVA LANGUAGE JAVA NO SQL "
                    "EXTERNAL NAME 'java.lang.System.gc'" % ", ".join("IN " + c for c in cols.split(", ")))
        want = {"C%d" % i: radix for i, (_, radix) in enumerate(self.TYPES)}
        got_columns = {r.column_name: r.num_prec_radix for r in cur.columns("PYMETA_RADIX").fetchall()}
        got_params = {r[3]: r[10] for r in cur.procedureColumns(procedure="PYMETA_RADIXP").fetchall()}
        self.assertEqual(want, got_columns)
        self.assertEqual(want, got_params)


if __name__ == "__main__":
    unittest.main()
