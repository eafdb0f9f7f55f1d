// A call of a stored procedure on a SQL Server connection.
//
// StoredProcName names the procedure ("pX", "dbo.pX"); its parameters are
// read from the server's catalogue (sys.parameters, which every SQL Server
// and the embedded one answer): at once when the name is set on an open
// connection, else at the first ParamByName, Params or ExecProc. The first
// parameter is always RETURN_VALUE (ptResult), the procedure's return status;
// the others follow in the order the procedure declares them, named without
// their "@".
//
// ExecProc calls the procedure with named arguments; every value travels as a
// bound parameter of the call, never as text in it. An input nobody gave a
// value (or a NULL nobody set with SetValue) is left out of the call, so the
// procedure's own default applies. A procedure that returns rows opens the
// dataset on its first result, and RecordCount counts its rows; one that
// returns none leaves the dataset closed (RecordCount 0) and sets
// RETURN_VALUE and its output parameters from what it returned. The status
// and the outputs of a procedure that returns rows are not read back: the
// driver seam reads a batch's first result only.
//
// Errors: a name the server does not know throws DatabaseError "Could not
// find stored procedure"; the call's refusal is the server's DriverError.
// Threads: as SqlDataSet.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dac/ms_dataset.h"

namespace dac {

class MSStoredProc : public CustomMSDataSet {
 public:
  MSStoredProc() = default;
  ~MSStoredProc() override;

  const std::string& StoredProcName() const { return name_; }
  // Closes the dataset and forgets the parameters of the previous name.
  void SetStoredProcName(std::string name);

  // Reads the parameters of StoredProcName from the server again; values
  // already given to parameters of the same name are kept.
  void PrepareSQL();
  bool Prepared() const { return prepared_; }

  // The procedure's parameters, read from the server first when needed.
  dac::Params& Params();
  // Case-insensitive; DatabaseError when the procedure has no such parameter.
  Param& ParamByName(std::string_view name);

  // Calls the procedure (see above).
  void ExecProc();

 protected:
  std::unique_ptr<Cursor> OpenQuery() override;

 private:
  void EnsurePrepared();
  // The batch of the call, "?" standing for `values` in order: the
  // variables of the output parameters, the call, the select that reads
  // the status and the outputs back.
  std::string BuildCall(std::vector<Value>& values);
  // Runs the call. Returns the procedure's rows, or null when it returned
  // none (then the status and the outputs are read back).
  std::unique_ptr<Cursor> RunCall();
  std::string ProcedureReference() const;

  std::string name_;
  bool prepared_ = false;
  std::map<std::string, std::string> declared_;  // output parameter -> its type as declared
  std::unique_ptr<Cursor> pending_;              // ExecProc's rows, for the open that follows
};

}  // namespace dac
