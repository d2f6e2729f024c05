// The JDBC side of bench_workloads: one long-running JVM that loads the
// benchmark tables and then runs one workload per command read from stdin,
// so that its JIT is warm when the timed rounds come.
//
//   java -cp /usr/share/java/derbyclient.jar JdbcBench.java HOST PORT DB USER PASSWORD
//
// Commands (one a line): "load" creates the tables that are missing and
// answers "ok"; a workload name runs it and answers "SECONDS COUNT" (COUNT is
// rows, values or operations, for the caller's check), followed by the 90th
// percentile for the workloads that time single executions; "quit" ends.
import java.io.BufferedReader;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.Reader;
import java.math.BigDecimal;
import java.sql.Blob;
import java.sql.Clob;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;
import java.sql.Timestamp;
import java.util.Arrays;

public class JdbcBench {
    static String url, user, password;
    static Connection c;
    static long sink;

    public static void main(String[] a) throws Exception {
        url = "jdbc:derby://" + a[0] + ":" + a[1] + "/" + a[2];
        user = a[3];
        password = a[4];
        c = DriverManager.getConnection(url + ";create=true", user, password);
        c.setAutoCommit(true);
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        for (String line; (line = in.readLine()) != null;) {
            line = line.trim();
            if (line.equals("quit"))
                break;
            try {
                if (line.equals("load")) {
                    load();
                    System.out.println("ok");
                } else {
                    long start = System.nanoTime();
                    double[] r = run(line);
                    double seconds = r.length > 1 ? r[1] : (System.nanoTime() - start) / 1e9;
                    System.out.println(seconds + " " + (long) r[0] + (r.length > 2 ? " " + r[2] : ""));
                }
            } catch (Exception e) {
                System.err.println("JdbcBench " + line + ": " + e);
                System.out.println("-1 0");
            }
            System.out.flush();
        }
        c.close();
    }

    // The workload's count and, for those that time themselves, its seconds.
    static double[] run(String w) throws Exception {
        switch (w) {
        case "fetch5": return new double[] {fetch5()};
        case "fetch20": return new double[] {fetch20()};
        case "first": return firstRow();
        case "firstclose": return firstClose();
        case "clob": return new double[] {clob()};
        case "blob": return new double[] {blob()};
        case "insert": return insert();
        case "values1": return new double[] {values1()};
        case "prepexec": return new double[] {prepExec()};
        case "connect": return new double[] {connect()};
        default: throw new IllegalArgumentException("unknown workload " + w);
        }
    }

    static long fetch5() throws SQLException {
        long rows = 0, check = 0;
        try (Statement s = c.createStatement();
             ResultSet rs = s.executeQuery("SELECT ID, NAME, AMOUNT, TS, RATE FROM BENCH_FIVE")) {
            while (rs.next()) {
                int id = rs.getInt(1);
                String name = rs.getString(2);
                BigDecimal amount = rs.getBigDecimal(3);
                Timestamp ts = rs.getTimestamp(4);
                double rate = rs.getDouble(5);
                check += id + name.length() + amount.scale() + ts.getNanos() + (long) rate;
                ++rows;
            }
        }
        sink += check;
        return rows;
    }

    static long fetch20() throws SQLException {
        long rows = 0, check = 0;
        try (Statement s = c.createStatement(); ResultSet rs = s.executeQuery("SELECT * FROM BENCH_TWENTY")) {
            while (rs.next()) {
                check += rs.getInt(1) + rs.getLong(2) + rs.getShort(3);
                check += rs.getBigDecimal(4).scale() + rs.getBigDecimal(5).scale();
                check += (long) rs.getDouble(6) + (long) rs.getFloat(7);
                check += rs.getString(8).length() + rs.getString(9).length() + rs.getString(10).length();
                check += rs.getDate(11).getTime() + rs.getTime(12).getTime() + rs.getTimestamp(13).getNanos();
                check += rs.getInt(14) + rs.getLong(15) + rs.getString(16).length();
                check += rs.getBigDecimal(17).scale() + (long) rs.getDouble(18);
                check += rs.getString(19).length() + rs.getString(20).length();
                ++rows;
            }
        }
        sink += check;
        return rows;
    }

    // The median of 9 times from executeQuery to the first row of the 1M-row table.
    static double[] firstRow() throws SQLException {
        double[] t = new double[9];
        try (Statement s = c.createStatement()) {
            for (int i = 0; i < t.length; ++i) {
                long start = System.nanoTime();
                try (ResultSet rs = s.executeQuery("SELECT ID, NAME, AMOUNT, TS, RATE FROM BENCH_FIVE")) {
                    rs.next();
                    sink += rs.getInt(1);
                    t[i] = (System.nanoTime() - start) / 1e9;
                }
            }
        }
        Arrays.sort(t);
        return new double[] {1, t[t.length / 2]};
    }

    // The median of 41 times from executeQuery through the first row to the result set's close.
    static double[] firstClose() throws SQLException {
        double[] t = new double[41];
        try (Statement s = c.createStatement()) {
            for (int i = 0; i < t.length; ++i) {
                long start = System.nanoTime();
                ResultSet rs = s.executeQuery("SELECT ID, NAME, AMOUNT, TS, RATE FROM BENCH_FIVE");
                rs.next();
                sink += rs.getInt(1);
                rs.close();
                t[i] = (System.nanoTime() - start) / 1e9;
            }
        }
        Arrays.sort(t);
        return new double[] {1, t[t.length / 2], t[t.length * 9 / 10]};
    }

    static long clob() throws Exception {
        long chars = 0;
        char[] buf = new char[256 * 1024];
        try (Statement s = c.createStatement(); ResultSet rs = s.executeQuery("SELECT C FROM BENCH_CLOB")) {
            while (rs.next()) {
                Clob v = rs.getClob(1);
                try (Reader r = v.getCharacterStream()) {
                    for (int n; (n = r.read(buf)) > 0;)
                        chars += n;
                }
                v.free();
            }
        }
        return chars;
    }

    static long blob() throws Exception {
        long bytes = 0;
        byte[] buf = new byte[256 * 1024];
        try (Statement s = c.createStatement(); ResultSet rs = s.executeQuery("SELECT B FROM BENCH_BLOB")) {
            while (rs.next()) {
                Blob v = rs.getBlob(1);
                try (InputStream r = v.getBinaryStream()) {
                    for (int n; (n = r.read(buf)) > 0;)
                        bytes += n;
                }
                v.free();
            }
        }
        return bytes;
    }

    // 100,000 rows in batches of 1000; the table is emptied first, untimed.
    static double[] insert() throws SQLException {
        try (Statement s = c.createStatement()) {
            s.execute("TRUNCATE TABLE BENCH_INS");
        }
        long start = System.nanoTime();
        try (PreparedStatement p = c.prepareStatement("INSERT INTO BENCH_INS VALUES (?, ?, ?, ?, ?)")) {
            for (int i = 0; i < 100000; ++i) {
                p.setInt(1, i);
                p.setString(2, "customer-" + i);
                p.setBigDecimal(3, BigDecimal.valueOf(i * 125L, 2));
                p.setTimestamp(4, new Timestamp(1577836800000L + i * 1000L));
                p.setDouble(5, i * 0.5 + 0.25);
                p.addBatch();
                if ((i + 1) % 1000 == 0)
                    p.executeBatch();
            }
        }
        double seconds = (System.nanoTime() - start) / 1e9;
        long rows;
        try (Statement s = c.createStatement(); ResultSet rs = s.executeQuery("SELECT COUNT(*) FROM BENCH_INS")) {
            rs.next();
            rows = rs.getLong(1);
        }
        return new double[] {rows, seconds};
    }

    static final int SMALL_OPS = 1000;

    static long values1() throws SQLException {
        long sum = 0;
        try (Statement s = c.createStatement()) {
            for (int i = 0; i < SMALL_OPS; ++i) {
                try (ResultSet rs = s.executeQuery("VALUES 1")) {
                    rs.next();
                    sum += rs.getInt(1);
                }
            }
        }
        return sum;
    }

    static long prepExec() throws SQLException {
        long rows = 0;
        for (int i = 0; i < SMALL_OPS; ++i) {
            try (PreparedStatement p = c.prepareStatement("SELECT NAME FROM BENCH_FIVE WHERE ID = ?")) {
                p.setInt(1, i * 997);
                try (ResultSet rs = p.executeQuery()) {
                    if (rs.next() && rs.getString(1) != null)
                        ++rows;
                }
            }
        }
        return rows;
    }

    static final int CONNECTS = 50;

    static long connect() throws SQLException {
        long n = 0;
        for (int i = 0; i < CONNECTS; ++i) {
            try (Connection k = DriverManager.getConnection(url, user, password)) {
                ++n;
            }
        }
        return n;
    }

    // ---- the tables ----

    static boolean exists(String table) throws SQLException {
        try (PreparedStatement p = c.prepareStatement("SELECT COUNT(*) FROM SYS.SYSTABLES WHERE TABLENAME = ?")) {
            p.setString(1, table);
            try (ResultSet rs = p.executeQuery()) {
                rs.next();
                return rs.getInt(1) > 0;
            }
        }
    }

    static void exec(String sql) throws SQLException {
        try (Statement s = c.createStatement()) {
            s.execute(sql);
        }
    }

    static void load() throws Exception {
        if (!exists("BENCH_SEED")) {
            exec("CREATE TABLE BENCH_SEED (N INT NOT NULL)");
            try (PreparedStatement p = c.prepareStatement("INSERT INTO BENCH_SEED VALUES (?)")) {
                for (int i = 0; i < 1000; ++i) {
                    p.setInt(1, i);
                    p.addBatch();
                }
                p.executeBatch();
            }
        }
        // Values are made from the row number K = A.N * 1000 + B.N.
        final String k = "(A.N * 1000 + B.N)";
        final String ts = "{fn TIMESTAMPADD(SQL_TSI_SECOND, " + k + ", TIMESTAMP('2020-01-01 00:00:00'))}";
        if (!exists("BENCH_FIVE")) {
            exec("CREATE TABLE BENCH_FIVE (ID INT NOT NULL PRIMARY KEY, NAME VARCHAR(40) NOT NULL, "
                 + "AMOUNT DECIMAL(15,2) NOT NULL, TS TIMESTAMP NOT NULL, RATE DOUBLE NOT NULL)");
            exec("INSERT INTO BENCH_FIVE SELECT " + k + ", 'customer-' || TRIM(CHAR(" + k + ")), CAST(" + k
                 + " * 1.25 AS DECIMAL(15,2)), " + ts + ", " + k + " * 0.5E0 + 0.25E0 FROM BENCH_SEED A, BENCH_SEED B");
        }
        if (!exists("BENCH_TWENTY")) {
            exec("CREATE TABLE BENCH_TWENTY (C1 INT NOT NULL, C2 BIGINT NOT NULL, C3 SMALLINT NOT NULL, "
                 + "C4 DECIMAL(15,2) NOT NULL, C5 DECIMAL(9,4) NOT NULL, C6 DOUBLE NOT NULL, C7 REAL NOT NULL, "
                 + "C8 VARCHAR(40) NOT NULL, C9 CHAR(10) NOT NULL, C10 VARCHAR(100) NOT NULL, C11 DATE NOT NULL, "
                 + "C12 TIME NOT NULL, C13 TIMESTAMP NOT NULL, C14 INT NOT NULL, C15 BIGINT NOT NULL, "
                 + "C16 VARCHAR(20) NOT NULL, C17 DECIMAL(31,8) NOT NULL, C18 DOUBLE NOT NULL, C19 CHAR(1) NOT NULL, "
                 + "C20 VARCHAR(60) NOT NULL)");
            exec("INSERT INTO BENCH_TWENTY SELECT " + k + ", " + "CAST(" + k + " AS BIGINT) * 1000003, MOD(" + k + ", 30000), CAST(" + k
                 + " * 3.75 AS DECIMAL(15,2)), CAST(MOD(" + k + ", 99999) / 7.0 AS DECIMAL(9,4)), " + k
                 + " / 3.0E0, CAST(" + k + " AS REAL) / 7, 'item-' || TRIM(CHAR(" + k + ")), 'c' || TRIM(CHAR(MOD(" + k
                 + ", 997))), 'a somewhat longer description of item number ' || TRIM(CHAR(" + k + ")), "
                 + "DATE(" + ts + "), TIME(" + ts + "), " + ts + ", MOD(" + k + ", 7), " + k + " * 31, 'tag-' || TRIM(CHAR(MOD("
                 + k + ", 100))), CAST(" + k + " / 13.0 AS DECIMAL(31,8)), " + k + " * 1.5E0, 'Y', 'remark ' || TRIM(CHAR("
                 + k + ")) FROM BENCH_SEED A, BENCH_SEED B WHERE A.N < 200");
        }
        if (!exists("BENCH_CLOB")) {
            exec("CREATE TABLE BENCH_CLOB (ID INT NOT NULL, C CLOB(2M) NOT NULL)");
            char[] text = new char[1 << 20];
            for (int i = 0; i < text.length; ++i)
                text[i] = (char) ('a' + i % 26);
            String value = new String(text);
            c.setAutoCommit(false);
            try (PreparedStatement p = c.prepareStatement("INSERT INTO BENCH_CLOB VALUES (?, ?)")) {
                for (int i = 0; i < 200; ++i) {
                    p.setInt(1, i);
                    p.setString(2, value);
                    p.executeUpdate();
                }
            }
            c.commit();
            c.setAutoCommit(true);
        }
        if (!exists("BENCH_BLOB")) {
            exec("CREATE TABLE BENCH_BLOB (ID INT NOT NULL, B BLOB(2M) NOT NULL)");
            byte[] bytes = new byte[1 << 20];
            for (int i = 0; i < bytes.length; ++i)
                bytes[i] = (byte) (i * 31);
            c.setAutoCommit(false);
            try (PreparedStatement p = c.prepareStatement("INSERT INTO BENCH_BLOB VALUES (?, ?)")) {
                for (int i = 0; i < 200; ++i) {
                    p.setInt(1, i);
                    p.setBytes(2, bytes);
                    p.executeUpdate();
                }
            }
            c.commit();
            c.setAutoCommit(true);
        }
        if (!exists("BENCH_INS"))
            exec("CREATE TABLE BENCH_INS (ID INT NOT NULL, NAME VARCHAR(40) NOT NULL, AMOUNT DECIMAL(15,2) NOT NULL, "
                 + "TS TIMESTAMP NOT NULL, RATE DOUBLE NOT NULL)");
    }
}
