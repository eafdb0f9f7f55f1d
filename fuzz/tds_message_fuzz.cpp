// Feeds arbitrary request payloads to the TDS endpoint's readers: PRELOGIN,
// LOGIN7, and the calls of an RPC request with their typed parameter values
// and declarations. Whatever the bytes, a reader either gives its result or
// refuses with TdsProtocolError or TdsUnsupported; no length read from the
// payload may read past it or buy an allocation the payload does not back
// (the runner's -malloc_limit_mb).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dac/driver.h"
#include "drivers/embedded/sqlserver/tds/tds_login.h"
#include "drivers/embedded/sqlserver/tds/tds_rpc.h"

using namespace embedded::sqlserver::tds;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        (void)ReadPrelogin(payload);
        break;
      case 1:
        (void)ReadLogin7(payload);
        break;
      default: {
        TdsReader r(payload);
        SkipAllHeaders(r);
        while (auto call = ReadRpcCall(r)) {
          if (call->params.size() >= 2 && call->params[1].value.Kind() == dac::ValueKind::kText) {
            const std::string declaration = call->params[1].value.AsText();
            const auto names = DeclaredNames(declaration);
            if (call->params[0].value.Kind() == dac::ValueKind::kText) {
              (void)BindMarkers(call->params[0].value.AsText(), names, call->params, declaration);
            }
          }
        }
        break;
      }
    }
  } catch (const TdsProtocolError&) {
  } catch (const TdsUnsupported&) {
  } catch (const dac::DriverError& e) {
    if (e.NativeError() != 8178) std::abort();  // a marker without a value is the only refusal expected
  }
  return 0;
}
