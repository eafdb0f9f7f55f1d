// The process-wide dataset hooks: OnDatasetDeleteError deciding about a
// failed delete by the kind of the dataset's owner, and OnDatasetEdit.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_dataset.h"
#include "dac/database_error.h"
#include "dac/driver.h"
#include "platform/abort.h"
#include "platform/containers.h"
#include "tests/component/nvdatabase/erp_server.h"

namespace nvdatabase::testing {
namespace {

// Drives a dataset's Delete into a failing statement for each kind of owner and each kind of
// failure, and checks whether the failure is raised, turned into an abort or dropped. The
// process-wide OnDatasetDeleteError hook sets the outcome by writing the action byte. That hook
// and SuppressDeleteErrorHook are globals, so each case installs them after Open and clears both
// at its end, and the next case starts without them. The second test checks that OnDatasetEdit
// hears each Edit and nothing else.
enum class Owner { kNone, kDatabase, kVisibleForm, kHiddenForm, kHiddenFrame, kDataModule };
enum class Failure { kDriverError, kDatabaseError, kOtherError };
enum class Outcome { kRaised, kAborted, kNotPerformed };

// tDel holds rows 1 and 2, so every dataset opens positioned on anId 1.
class DatasetHooksTest : public ConnectedErpTest {
 protected:
  DatasetHooksTest()
      : ConnectedErpTest(
            {"create table tDel (anId int not null primary key)", "insert into tDel (anId) values (1), (2)"}) {}
};

TEST_F(DatasetHooksTest, TheDeleteHookDecidesByOwnerKindAndAction) {
  struct Case {
    const char* name;
    Owner owner;
    Failure failure;
    // The value the hook writes into the action byte: 0 gives a raise, 1 an abort, and both 2 and
    // 255 a silently dropped delete.
    int action;
    bool suppress;
    // Hidden forms, database-owned and unowned datasets, a suppressed hook and a non-database
    // error are all expected to skip the hook; hidden frames and data modules are consulted.
    bool hook_called;
    Outcome expected;
  };
  const Case cases[] = {
      {"form, action 0", Owner::kVisibleForm, Failure::kDriverError, 0, false, true, Outcome::kRaised},
      {"form, action 1", Owner::kVisibleForm, Failure::kDriverError, 1, false, true, Outcome::kAborted},
      {"form, action 2", Owner::kVisibleForm, Failure::kDriverError, 2, false, true, Outcome::kNotPerformed},
      {"form, action 255", Owner::kVisibleForm, Failure::kDriverError, 255, false, true, Outcome::kNotPerformed},
      {"hidden form", Owner::kHiddenForm, Failure::kDriverError, 2, false, false, Outcome::kRaised},
      {"hidden frame", Owner::kHiddenFrame, Failure::kDriverError, 2, false, true, Outcome::kNotPerformed},
      {"data module, action 1", Owner::kDataModule, Failure::kDriverError, 1, false, true, Outcome::kAborted},
      {"data module, DatabaseError", Owner::kDataModule, Failure::kDatabaseError, 2, false, true,
       Outcome::kNotPerformed},
      {"owned by the database", Owner::kDatabase, Failure::kDriverError, 2, false, false, Outcome::kRaised},
      {"no owner", Owner::kNone, Failure::kDriverError, 2, false, false, Outcome::kRaised},
      {"suppressed", Owner::kVisibleForm, Failure::kDriverError, 2, true, false, Outcome::kRaised},
      {"not a database error", Owner::kVisibleForm, Failure::kOtherError, 2, false, false, Outcome::kRaised},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The owners are local to each iteration, so each case starts with fresh owners.
    platform::Form form("fMain");
    // The hidden-form case uses the same form, just left invisible.
    form.SetVisible(c.owner == Owner::kVisibleForm);
    platform::Frame frame("frEdit");
    platform::DataModule module("dmData");
    std::unique_ptr<TnvDataset> unowned;
    TnvDataset* q = nullptr;
    switch (c.owner) {
      case Owner::kNone:
        unowned = std::make_unique<TnvDataset>("qDel");
        q = unowned.get();
        break;
      case Owner::kDatabase:
        q = db_->CreateDataset();
        break;
      case Owner::kVisibleForm:
      case Owner::kHiddenForm:
        q = &form.Create<TnvDataset>("qDel");
        break;
      case Owner::kHiddenFrame:
        q = &frame.Create<TnvDataset>("qDel");
        break;
      case Owner::kDataModule:
        q = &module.Create<TnvDataset>("qDel");
        break;
    }
    q->SetDatabase(db_.get());
    // Makes a failed open throw instead of leaving the dataset closed, so the checks after Delete
    // concern the delete alone.
    q->RaiseOpenErrors = true;
    q->SQL = "select anId from tDel order by anId";
    switch (c.failure) {
      case Failure::kDriverError:
        // The table does not exist, so the server fails the statement with a driver error.
        q->SQLDelete = "delete from tNoSuchTable where anId = :OLD_anId";
        break;
      case Failure::kDatabaseError:
        // The statement succeeds but matches no row; with StrictUpdate the case expects this to
        // come back as a dac::DatabaseError.
        q->Options.StrictUpdate = true;
        q->SQLDelete = "delete from tDel where anId = -1";
        break;
      case Failure::kOtherError:
        // Fails before the delete runs, with an exception that is not a database error.
        q->BeforeUpdateExecute = [](dac::DataSet&, dac::StatementTypes, dac::Params&) {
          throw std::logic_error("not a database error");
        };
        break;
    }
    q->Open();

    std::vector<std::string> calls;
    SuppressDeleteErrorHook = c.suppress;
    // Records the dataset name, the action it was handed and the two integers; every hooked case
    // expects all three to be 0, as in "qDel 0 0 0".
    OnDatasetDeleteError = [&](dac::DataSet& dataset, const std::exception& error, std::uint8_t& action, int a, int b) {
      calls.push_back(dataset.Name() + " " + std::to_string(action) + " " + std::to_string(a) + " " +
                      std::to_string(b));
      EXPECT_NE(std::string(error.what()), "");
      // The case values 0 to 255 all fit the byte unchanged.
      action = static_cast<std::uint8_t>(c.action);
    };
    bool after_delete = false;
    q->AfterDelete = [&](dac::DataSet&) { after_delete = true; };

    // Stays empty if the caught exception is not the kind the case provoked, for example a
    // DriverError in a kOtherError case, and the assert below then fails.
    std::optional<Outcome> outcome;
    try {
      q->Delete();
      // Delete returned normally, so the hook dropped the failure.
      outcome = Outcome::kNotPerformed;
    } catch (const platform::EAbort&) {
      outcome = Outcome::kAborted;
    } catch (const std::logic_error&) {
      if (c.failure == Failure::kOtherError) outcome = Outcome::kRaised;
    } catch (const dac::DriverError&) {
      if (c.failure == Failure::kDriverError) outcome = Outcome::kRaised;
    } catch (const dac::DatabaseError&) {
      if (c.failure == Failure::kDatabaseError) outcome = Outcome::kRaised;
    }
    ASSERT_TRUE(outcome.has_value()) << "another error than the one raised";
    EXPECT_EQ(*outcome, c.expected);
    EXPECT_EQ(calls, c.hook_called ? std::vector<std::string>{"qDel 0 0 0"} : std::vector<std::string>{});
    // A delete not performed leaves the record where it was.
    EXPECT_FALSE(after_delete);
    // Whatever the outcome, including an abort, both rows remain and the cursor is still on anId
    // 1.
    EXPECT_EQ(q->RecordCount(), 2);
    EXPECT_EQ(q->FieldByName("anId").AsInteger(), 1);

    OnDatasetDeleteError = nullptr;
    SuppressDeleteErrorHook = false;
  }
}

// Edit, Cancel, Next and Edit give exactly two hook calls: Cancel and Next stay silent, and the
// second Edit on row 2 is heard.
TEST_F(DatasetHooksTest, TheEditHookHearsOfEveryEdit) {
  TnvDataset& q = *db_->CreateDataset();
  q.SetName("qDel");
  q.SQL = "select anId from tDel order by anId";
  q.Open();
  std::vector<std::string> edits;
  OnDatasetEdit = [&](dac::DataSet& dataset) { edits.push_back(dataset.Name()); };
  // Shows that the delete suppression switch leaves the edit hook alone.
  SuppressDeleteErrorHook = true;  // concerns deletes only
  q.Edit();
  q.Cancel();
  q.Next();
  q.Edit();
  EXPECT_EQ(edits, (std::vector<std::string>{"qDel", "qDel"}));
  OnDatasetEdit = nullptr;
  SuppressDeleteErrorHook = false;
}

}  // namespace
}  // namespace nvdatabase::testing
