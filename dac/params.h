// The parameters of a SQL text or a stored procedure: the ":name" markers of
// a dataset's SQL, or the parameters a procedure declares on its server, with
// the values the caller gives them. Bound by the driver, never pasted into
// the text. Used by one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dac/driver.h"
#include "dac/value.h"

namespace dac {

// Which way a procedure's parameter carries its value; ptUnknown for the
// markers of a SQL text. ptResult is a procedure's return status.
enum class ParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

struct Param {
  std::string name;
  Value value;
  ParamType param_type = ParamType::ptUnknown;
  // A procedure's parameter: its type as the server declares it.
  FieldType data_type = FieldType::ftUnknown;
  int size = 0;
  // A value was given through SetValue (NULL included). A procedure's input
  // without a value, or with a NULL nobody set, is left out of the call so
  // that the procedure's own default applies.
  bool bound = false;

  void SetValue(Value v) {
    value = std::move(v);
    bound = true;
  }
};

class Params {
 public:
  std::size_t Count() const { return items_.size(); }
  Param& operator[](std::size_t i) { return items_.at(i); }
  const Param& operator[](std::size_t i) const { return items_.at(i); }
  // Case-insensitive. ParamByName throws DatabaseError when there is none.
  Param* FindParam(std::string_view name);
  const Param* FindParam(std::string_view name) const;
  Param& ParamByName(std::string_view name);
  // Adds a parameter unless one of that name exists; returns it.
  Param& Add(std::string name, Value value = {});
  void Clear() { items_.clear(); }
  // Keeps the parameters named in `names` (first occurrence order) and their
  // values where a parameter of that name existed.
  void Rebuild(const std::vector<std::string>& names);

  std::vector<Param>::const_iterator begin() const { return items_.begin(); }
  std::vector<Param>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<Param> items_;
};

}  // namespace dac
