// Handles used from several threads at once: connections allocated, connected
// and freed in parallel on one environment, and one connection shared by
// threads whose calls the kit serialises. Meant for the thread-sanitizer build.
#include "KitOdbcFixture.h"

#include <thread>
#include <vector>

using namespace KitTest;

TEST_F(KitOdbc, ConnectionsOnSeveralThreads)
{
    Connect();
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0));
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t, &failures] {
            for (int i = 0; i < 50; ++i) {
                // Own connection.
                SQLHDBC own;
                if (SQLAllocHandle(SQL_HANDLE_DBC, env, &own) != SQL_SUCCESS) {
                    ++failures[t];
                    continue;
                }
                if (SQLDriverConnect(own, nullptr, (SQLCHAR*)"URL=u;PWD=p", SQL_NTS, nullptr, 0, nullptr,
                                     SQL_DRIVER_NOPROMPT) != SQL_SUCCESS)
                    ++failures[t];
                SQLDisconnect(own);
                SQLFreeHandle(SQL_HANDLE_DBC, own);

                // The shared connection: work, end, read; each call holds its lock.
                Kit().GetLock().lock();
                Kit().BeginTransactionIfNeeded();
                Kit().GetLock().unlock();
                if (SQLEndTran(SQL_HANDLE_DBC, dbc, i % 2 ? SQL_COMMIT : SQL_ROLLBACK) != SQL_SUCCESS)
                    ++failures[t];
                char name[16];
                if (SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, nullptr) != SQL_SUCCESS)
                    ++failures[t];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(0, failures[t]) << "thread " << t;
    // Each transaction began once and ended once: the toy throws on a second begin or a blind end.
    EXPECT_EQ(Toy::Control().Count("BeginTransaction"), Toy::Control().Count("Commit") + Toy::Control().Count("Rollback"));
}
