// Application locks of the embedded SQL Server: sp_getapplock and
// sp_releaseapplock with a session owner, their return values through
// EXEC @status = ..., and locks that hold between connections and processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "drivers/embedded/sqlserver/sqlserver_app_locks.h"
#include "tests/drivers/embedded/sqlserver/sqlserver_test_instance.h"

namespace embedded::sqlserver::testing {
namespace {

// Each helper runs one batch that declares @status, executes the procedure into it and selects it,
// so the procedure's return value comes back as a scalar. Exclusive uses a timeout of 0, so a lock
// held elsewhere returns -1 at once instead of waiting.
class SqlServerAppLocksTest : public SqlServerInstanceTest {
 protected:
  // sp_getapplock's return value for `arguments` on `c`.
  static std::int64_t GetLock(dac::Connection& c, const std::string& arguments) {
    return Scalar(c, "declare @status int; exec @status = sp_getapplock " + arguments + "; select @status").AsInteger();
  }
  static std::int64_t Exclusive(dac::Connection& c, const std::string& resource) {
    return GetLock(c, "@Resource = N'" + resource + "', @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0");
  }
  static std::int64_t Release(dac::Connection& c, const std::string& resource) {
    return Scalar(c, "declare @status int; exec @status = sp_releaseapplock @Resource = N'" + resource +
                         "', @LockOwner = 'Session'; select @status")
        .AsInteger();
  }
};

TEST_F(SqlServerAppLocksTest, AnExclusiveLockRefusesOtherSessionsUntilReleased) {
  auto first = Connect();
  auto second = Connect();
  EXPECT_EQ(Exclusive(*first, "run"), 0);
  EXPECT_EQ(Exclusive(*second, "run"), -1);
  // The holder is granted again; each grant needs its release.
  EXPECT_EQ(Exclusive(*first, "run"), 0);
  EXPECT_EQ(Release(*first, "run"), 0);
  EXPECT_EQ(Exclusive(*second, "run"), -1);
  EXPECT_EQ(Release(*first, "run"), 0);
  EXPECT_EQ(Exclusive(*second, "run"), 0);
}

TEST_F(SqlServerAppLocksTest, LocksAreNamedByDatabaseAndExactResource) {
  SqlServerInstance::Open(Dir()).CreateDatabase("Other");
  auto erp = Connect();
  auto other = Connect("Other");
  // "erp" reaches the same database as the default connection. So "Run" succeeds only because it
  // is a different resource, and "run" is refused as already held.
  auto erp_too = Connect("erp");
  EXPECT_EQ(Exclusive(*erp, "run"), 0);
  EXPECT_EQ(Exclusive(*other, "run"), 0) << "another database";
  EXPECT_EQ(Exclusive(*erp_too, "Run"), 0) << "names are compared exactly";
  EXPECT_EQ(Exclusive(*erp_too, "run"), -1) << "database names are not";
}

TEST_F(SqlServerAppLocksTest, SharedLocksShareAndKeepExclusiveOut) {
  auto a = Connect();
  auto b = Connect();
  auto c = Connect();
  // Both sessions take the same Shared lock and both get 0, while the Exclusive request is refused
  // with -1.
  const std::string shared = "@Resource = 'r', @LockMode = 'Shared', @LockOwner = 'Session', @LockTimeout = 0";
  EXPECT_EQ(GetLock(*a, shared), 0);
  EXPECT_EQ(GetLock(*b, shared), 0);
  EXPECT_EQ(Exclusive(*c, "r"), -1);
}

TEST_F(SqlServerAppLocksTest, ClosingTheConnectionLetsGoOfItsLocks) {
  auto second = Connect();
  {
    // first is destroyed at the end of this block, and closing it releases its lock, so second is
    // granted afterwards.
    auto first = Connect();
    EXPECT_EQ(Exclusive(*first, "run"), 0);
    EXPECT_EQ(Exclusive(*second, "run"), -1);
  }
  EXPECT_EQ(Exclusive(*second, "run"), 0);
}

TEST_F(SqlServerAppLocksTest, AWaitGrantsTheLockOnceItIsFreeOrTimesOut) {
  auto first = Connect();
  auto second = Connect();
  ASSERT_EQ(Exclusive(*first, "run"), 0);
  // These are positional arguments: resource, mode, owner, and a 50 ms timeout. The first wait
  // runs out while first still holds the lock.
  const std::string waiting = "'run', 'Exclusive', 'Session', 50";
  EXPECT_EQ(GetLock(*second, waiting), -1);
  // After 100 ms the thread closes first, while the main thread is waiting with a 5000 ms timeout.
  // The result 1 is a grant after waiting, as distinct from 0, an immediate grant.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.reset();
  });
  EXPECT_EQ(GetLock(*second, "'run', 'Exclusive', 'Session', 5000"), 1);
  releaser.join();
}

TEST_F(SqlServerAppLocksTest, CallErrors) {
  auto c = Connect();
  // An unknown mode or owner comes back as the status -999, not as an error.
  EXPECT_EQ(GetLock(*c, "@Resource = 'r', @LockMode = 'Sideways', @LockOwner = 'Session'"), -999);
  EXPECT_EQ(GetLock(*c, "@Resource = 'r', @LockMode = 'Exclusive', @LockOwner = 'Nobody'"), -999);
  EXPECT_EQ(RefusalRecords(*c, "exec sp_releaseapplock @Resource = 'r', @LockOwner = 'Session'"),
            std::vector<std::string>{"1223: Cannot release the application lock (Database Principal: 'public', "
                                     "Resource: 'r') because it is not currently held."});
  EXPECT_EQ(RefusalRecords(*c, "exec sp_getapplock @LockMode = 'Exclusive', @LockOwner = 'Session'"),
            std::vector<std::string>{
                "201: Procedure or function 'sp_getapplock' expects parameter '@Resource', which was not supplied."});
  // A transaction's lock would have to end with the transaction: not offered.
  EXPECT_NE(CaughtDriverError([&] { c->Execute("exec sp_getapplock 'r', 'Exclusive'"); }).ServerMessage().find(
                "does not support"),
            std::string::npos);
}

TEST_F(SqlServerAppLocksTest, VariablesBelongToTheirBatch) {
  auto c = Connect();
  EXPECT_EQ(Scalar(*c, "declare @a int = 2 + 3, @b as varchar(10); select @a").AsInteger(), 5);
  // There is no ";" before select, yet the batch still parses, and a variable declared without a
  // value reads as NULL.
  EXPECT_TRUE(Scalar(*c, "declare @b varchar(10) select @b").IsNull());
  // @a was declared in an earlier batch, so this batch cannot see it.
  EXPECT_EQ(RefusalRecords(*c, "select @a"),
            std::vector<std::string>{"137: Must declare the scalar variable \"@a\"."});
  EXPECT_EQ(RefusalRecords(*c, "declare @a int; declare @a int"),
            std::vector<std::string>{"134: The variable name '@a' has already been declared. Variable names must be "
                                     "unique within a query batch or stored procedure."});
  EXPECT_EQ(RefusalRecords(*c, "exec @s = sp_releaseapplock 'r', 'Session'"),
            std::vector<std::string>{"137: Must declare the scalar variable \"@s\"."});
}

// The lock of a process that ends, however it ends, is free for the others.
TEST_F(SqlServerAppLocksTest, TheLockOfAProcessGoesWithIt) {
  // The pipe lets the parent wait until the child holds the lock before it tests the lock.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // The child uses AppLocks on the same directory, with database "Erp" and principal "public".
    // It reports 'y' only when Acquire returned 0.
    AppLocks locks(Dir());
    const int granted = locks.Acquire("Erp", "public", "run", AppLockMode::kExclusive, 0);
    const char byte = granted == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // The read blocks until the child has written its byte.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(byte, 'y');
  auto c = Connect();
  EXPECT_EQ(Exclusive(*c, "run"), -1);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(Exclusive(*c, "run"), 0);
}

}  // namespace
}  // namespace embedded::sqlserver::testing
