// How the server's catalogue views describe a type (sys.parameters,
// sys.types): its system_type_id, and the max_length (bytes, -1 for (max)),
// precision and scale it reports for it.
//
// Pure function; safe from any thread.
#pragma once

#include "drivers/embedded/sqlserver/sqlserver_types.h"

namespace embedded::sqlserver {

struct SystemTypeInfo {
  int system_type_id = 0;
  int max_length = 0;
  int precision = 0;
  int scale = 0;
};

SystemTypeInfo SystemTypeOf(const SqlType& type);

}  // namespace embedded::sqlserver
