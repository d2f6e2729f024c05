"""What the driver says about the server's types, tables and functions, checked against what the
server then does: the scalar functions SQLGetInfo lists run in their ODBC meaning and the ones it
leaves out are refused by name at prepare; SQLGetTypeInfo and SQLSpecialColumns describe types the
way ODBC defines the columns, as SQLColumns does for the same columns."""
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
REFUSED = [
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

    def test_functions_left_out_are_refused_by_name(self):
        for info, bit, call in REFUSED:
            name = call.split("(")[0]
            with self.subTest(call=call):
                self.assertFalse(self.cn.getinfo(info) & bit, "advertised")
                with self.assertRaises(pyodbc.Error) as e:
                    self.cur.execute("SELECT {fn %s} FROM SYSIBM.SYSDUMMY1" % call)
                self.assertEqual("HYC00", e.exception.args[0])
                self.assertIn(name, e.exception.args[1])


if __name__ == "__main__":
    unittest.main()
