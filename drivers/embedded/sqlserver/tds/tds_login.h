// The first two messages of a TDS connection: PRELOGIN, answered without
// encryption, and LOGIN7, whose fields (the password decoded) the connection
// checks against the instance's logins.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/embedded/sqlserver/tds/tds_buffer.h"

namespace embedded::sqlserver::tds {

struct PreloginRequest {
  // ENCRYPT_OFF 0, ENCRYPT_ON 1, ENCRYPT_NOT_SUP 2, ENCRYPT_REQ 3.
  std::uint8_t encryption = 2;
  // The client will not go on without encryption (ON or REQ).
  bool InsistsOnEncryption() const { return encryption == 1 || encryption == 3; }
};

// Throws TdsProtocolError for an option table that points outside the message.
PreloginRequest ReadPrelogin(std::string_view payload);
// The server's PRELOGIN answer: its version, encryption not supported, no
// instance name, no MARS.
std::string PreloginResponse();

struct Login7 {
  std::uint32_t tds_version = 0;
  std::uint32_t packet_size = 0;
  std::string host_name;
  std::string user_name;
  std::string password;
  std::string app_name;
  std::string server_name;
  std::string library_name;
  std::string language;
  std::string database;
  bool integrated_security = false;  // the client asks for a Windows login (SSPI)
  bool change_password = false;
};

// Throws TdsProtocolError for fields that point outside the message.
Login7 ReadLogin7(std::string_view payload);

}  // namespace embedded::sqlserver::tds
