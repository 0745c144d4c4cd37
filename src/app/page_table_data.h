#pragma once
// Layout of the generated page table (see tools/embed-pages).
namespace qb::app {

struct PageBlob {
  const char* key;
  unsigned offset;      // into kPageBlobBase
  unsigned packed_size; // Brotli bytes
  unsigned raw_size;    // bytes after decompression
};

extern const PageBlob kPageBlobs[];
extern const unsigned char* const kPageBlobBase;
extern const int kPageCount;

}  // namespace qb::app
