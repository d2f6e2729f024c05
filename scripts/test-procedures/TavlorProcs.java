// Java procedures the live tests create with CREATE PROCEDURE ... EXTERNAL NAME 'TavlorProcs.<method>'.
// scripts/test-server.sh compiles this file and puts the class on the servers' class path.
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.SQLException;

public class TavlorProcs {
    // Two dynamic result sets: VALUES 1 (one INTEGER row), then the rows of the query `second`
    // (e.g. VALUES 'two', or a SELECT whose open cursor keeps its table from being dropped).
    public static void twoResults(String second, ResultSet[] first, ResultSet[] rows) throws SQLException {
        Connection c = DriverManager.getConnection("jdbc:default:connection");
        first[0] = c.prepareStatement("VALUES 1").executeQuery();
        rows[0] = c.prepareStatement(second).executeQuery();
    }

    // Sleeps for `seconds` without looking at the statement's timeout: the server cannot cancel it.
    public static void sleepSeconds(int seconds) throws InterruptedException {
        Thread.sleep(seconds * 1000L);
    }
}
