// Reads every column of every row of a table through Derby's own JDBC client
// and prints "rows bytes seconds" (the time of execute and fetch only).
//
//   java -cp /usr/share/java/derbyclient.jar FetchBench.java HOST PORT DB USER PASSWORD TABLE
import java.math.BigDecimal;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.Statement;
import java.sql.Timestamp;

public class FetchBench {
    public static void main(String[] a) throws Exception {
        String url = "jdbc:derby://" + a[0] + ":" + a[1] + "/" + a[2];
        try (Connection c = DriverManager.getConnection(url, a[3], a[4])) {
            c.setAutoCommit(true);
            long start = System.nanoTime();
            long rows = 0, bytes = 0, check = 0;
            try (Statement s = c.createStatement(); ResultSet rs = s.executeQuery("SELECT * FROM " + a[5])) {
                while (rs.next()) {
                    int id = rs.getInt(1);
                    long big = rs.getLong(2);
                    BigDecimal dec = rs.getBigDecimal(3);
                    double dbl = rs.getDouble(4);
                    String vc = rs.getString(5);
                    String ch = rs.getString(6);
                    Timestamp ts = rs.getTimestamp(7);
                    check += id + big + (dec == null ? 0 : dec.unscaledValue().longValue()) + (long) dbl;
                    bytes += 4 + 8 + 8 + 8 + (vc == null ? 0 : vc.length()) + (ch == null ? 0 : ch.length()) + 26;
                    if (ts != null)
                        check += ts.getNanos();
                    ++rows;
                }
            }
            double seconds = (System.nanoTime() - start) / 1e9;
            System.out.println(rows + " " + bytes + " " + seconds + " " + check);
        }
    }
}
