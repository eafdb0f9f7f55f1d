// TnvDataset's blob streams: compression of blob and memo values.
#include <memory>
#include <utility>

#include "component/nvdatabase/nv_cblob.h"
#include "component/nvdatabase/nv_dataset.h"

namespace nvdatabase {
namespace {

bool IsBlobType(dac::FieldType type) {
  return type == dac::FieldType::ftBlob || type == dac::FieldType::ftMemo;
}

}  // namespace

std::unique_ptr<platform::Stream> TnvDataset::CreateBlobStream(dac::Field& field, dac::BlobStreamMode mode) {
  bool compress = CompressBlobs;
  TnvCompressionAlgorithm alg = CompressionAlg;
  TnvCompressionLevel level = CompressionLevel;
  if (OnGetCompressionOptions) OnGetCompressionOptions(field, compress, alg, level);

  auto base = dac::CustomMSDataSet::CreateBlobStream(field, mode);
  // Reads always go through the wrapper: a value may have been stored
  // compressed whatever this dataset's settings are now.
  if ((mode != dac::BlobStreamMode::bmRead && !compress) || !IsBlobType(field.DataType())) return base;

  // The wrapper owns the base stream from here, also when it fails.
  const bool write_mode = mode == dac::BlobStreamMode::bmWrite;
  auto wrapper = std::make_unique<TCBlobStream>(std::move(base), write_mode);
  if (write_mode) {
    // The algorithm first: refused, it leaves a stream that stores nothing.
    wrapper->SetCompressionAlg(alg);
    wrapper->SetCompressionLevel(level);
    wrapper->SetCompressed(compress);
  }
  return wrapper;
}

}  // namespace nvdatabase
