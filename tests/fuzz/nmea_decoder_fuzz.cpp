// Arbitrary bytes as receiver output: split into lines like the reader
// does and decode each with one decoder, so remembered GGA values and the
// fix counter carry across lines. Coordinates and checksums are also
// exercised on their own with the input cut in two.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "serial_gps/nmea.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qb::serial_gps::NmeaDecoder decoder;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    if (auto fix = decoder.decode_line(text.substr(start, end - start))) {
      (void)qb::serial_gps::to_json(fix->position).dump();
    }
    start = end;
  }
  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  (void)qb::serial_gps::nmea_to_decimal(text.substr(0, cut), text.substr(cut));
  (void)qb::serial_gps::verify_checksum(text);
  return 0;
}
