// Types the library's components share: the database and connection kinds
// and the trace events a database offers to the components bound to it.
// Plain values and handler types: nothing here owns anything, and a handler
// runs on the thread of the component that fires it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace platform {
class Component;
}

namespace nvdatabase {

enum class TnvdbType { nvdbtOracle, nvdbtMSSQL, nvdbtSQL };
// Only ctSDAC (SQL Server) connects; the Oracle kinds are kept but do nothing.
enum class TnvconnType { ctSDAC, ctODAC, ctODACNET };

// Fired before an operation (elapsed 0) and after it, with the low 16 bits of
// the tick count at the start and of the milliseconds it took; both wrap.
using TraceEvent = std::function<void(platform::Component& sender, const std::string& caption,
                                      const std::string& info, std::uint16_t elapsed, std::uint16_t start_tick)>;
// Fired by a failed dataset open.
using TraceErrorEvent =
    std::function<void(const std::exception& error, platform::Component& sender, const std::string& info,
                       std::uint16_t elapsed, std::uint16_t start_tick, const std::string& caption)>;

}  // namespace nvdatabase
