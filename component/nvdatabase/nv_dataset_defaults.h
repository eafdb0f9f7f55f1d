// The stream defaults of TnvDataset's published settings: a form file leaves
// out a value equal to its default here, and a new dataset starts from it.
// Settings not listed have no stream default and are always written.
// Constants only; any thread.
#pragma once

#include "component/nvdatabase/nv_cblob.h"

namespace nvdatabase {

inline constexpr bool kAddRowidToSQLDefault = false;
inline constexpr bool kORACompatibilityDefault = true;
inline constexpr bool kAutoTransactOnPostDefault = false;
inline constexpr int kCommandTimeoutDefault = 0;
inline constexpr bool kCompressBlobsDefault = false;
inline constexpr TnvCompressionAlgorithm kCompressionAlgDefault = TnvCompressionAlgorithm::caZLIB;
inline constexpr TnvCompressionLevel kCompressionLevelDefault = TnvCompressionLevel::clNormal;
inline constexpr bool kNonBlockingDefault = false;
inline constexpr bool kRebuildFieldsBeforeOpenDefault = false;
inline constexpr bool kFetchAllDefault = true;

}  // namespace nvdatabase
