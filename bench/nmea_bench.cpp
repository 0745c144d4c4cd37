// Decoding a long receiver stream (GGA, GSA, three GSV and RMC per second,
// as a typical receiver sends them) against only splitting the same text
// into lines: the ratio is what decoding adds on top of reading lines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "serial_gps/nmea.h"

namespace {

// Six sentences per epoch, so the stream holds 120000 lines.
constexpr int kEpochs = 20000;  // seconds of receiver output

// Appends the NMEA checksum, the XOR of every byte after the leading '$', written as *HH plus
// CRLF. The sum stays below 256, so two hex digits and the terminator fit in tail.
std::string sentence(const std::string& body) {
  unsigned sum = 0;
  for (std::size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return body + tail;
}

// A truck driving a slow circle, with the usual fields filled in.
const std::string& stream() {
  // Built once on the first call and shared by both benchmarks. Each benchmark calls stream()
  // before its timed loop, so building the text is never timed.
  static const std::string text = [] {
    std::string out;
    char buf[160];
    for (int s = 0; s < kEpochs; ++s) {
      const double a = s * 0.001;
      // The minutes swing ±0.5 around fixed centres, and %07.4f gives ddmm.mmmm after the 48 and
      // 011 degree prefixes. For example, s=0 gives 4807.0380 and 01131.5000.
      const double lat_min = 7.038 + 0.5 * std::sin(a), lon_min = 31.0 + 0.5 * std::cos(a);
      const int hh = s / 3600 % 24, mm = s / 60 % 60, ss = s % 60;
      std::snprintf(buf, sizeof buf, "$GPGGA,%02d%02d%02d.00,48%07.4f,N,011%07.4f,E,1,%02d,0.%d,545.%d,M,46.9,M,,",
                    hh, mm, ss, lat_min, lon_min, 6 + s % 5, 7 + s % 3, s % 10);
      out += sentence(buf);
      out += sentence("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
      out += sentence("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00");
      out += sentence("$GPGSV,3,2,11,14,25,170,00,16,57,208,39,18,67,296,40,19,40,246,00");
      out += sentence("$GPGSV,3,3,11,22,42,067,42,24,14,311,43,27,05,244,00,,,,");
      std::snprintf(buf, sizeof buf, "$GPRMC,%02d%02d%02d.00,A,48%07.4f,N,011%07.4f,E,%05.1f,%05.1f,230394,003.1,W",
                    hh, mm, ss, lat_min, lon_min, 20.0 + s % 7, std::fmod(a * 57.3 + 90, 360.0));
      out += sentence(buf);
    }
    return out;
  }();
  return text;
}

template <class PerLine>
std::size_t for_each_line(std::string_view text, PerLine&& per_line) {
  // Each slice keeps its '\n', a last line without one is still passed, and empty text gives 0
  // lines.
  std::size_t lines = 0, start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    per_line(text.substr(start, end - start));
    ++lines;
    start = end;
  }
  return lines;
}

void BM_SplitLines(benchmark::State& state) {
  const std::string& text = stream();
  std::size_t lines = 0;
  for (auto _ : state) {
    std::size_t bytes = 0;
    // Summing the sizes gives the loop a result to keep, so the split work cannot be dropped.
    lines = for_each_line(text, [&](std::string_view line) { bytes += line.size(); });
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
}

void BM_DecodeStream(benchmark::State& state) {
  const std::string& text = stream();
  std::size_t lines = 0, fixes = 0;
  for (auto _ : state) {
    // A fresh decoder per pass, so no state carries over from one pass to the next.
    qb::serial_gps::NmeaDecoder decoder;
    fixes = 0;
    lines = for_each_line(text, [&](std::string_view line) {
      auto fix = decoder.decode_line(line);
      if (fix) ++fixes;
      benchmark::DoNotOptimize(fix);
    });
  }
  // fixes is reset on each pass, so this checks only the last pass; kEpochs fixes means one fix
  // per epoch.
  if (fixes != static_cast<std::size_t>(kEpochs)) state.SkipWithError("every RMC sentence should give a fix");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
}

// The console output plus one closing line: decode time over split time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Times are keyed by run name, and a later run with the same name replaces the earlier time.
    for (const auto& r : runs) per_iteration_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto split = per_iteration_.find("split_lines");
    const auto decode = per_iteration_.find("decode_stream");
    // If either name is missing, as when a filter skips one benchmark, no ratio is printed. For
    // example, 12 ms over 0.8 ms prints 15.0.
    if (split == per_iteration_.end() || decode == per_iteration_.end() || split->second <= 0) return;
    std::printf("decode_stream / split_lines = %.1f\n", decode->second / split->second);
  }

 private:
  std::map<std::string, double> per_iteration_;
};

}  // namespace

int main(int argc, char** argv) {
  // These names must match the keys that Finalize looks up.
  benchmark::RegisterBenchmark("split_lines", BM_SplitLines)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("decode_stream", BM_DecodeStream)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
