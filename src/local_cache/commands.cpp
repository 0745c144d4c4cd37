/*
 * Registers the five local-cache commands, all inline, each a thin wrapper over DeviceFiles. Text
 * reads answer JSON strings, writes and clears answer null on success, and failures pass their
 * text through.
 */
#include "local_cache/commands.h"

namespace qb::local_cache {

using bridge::ArgType;
using bridge::Args;
using bridge::Json;
using bridge::Runs;

namespace {
// Success answers JSON null; a failure keeps the Status text.
Result<Json> as_null(const Status& s) {
  if (!s) return Failure{s.error()};
  return Json();
}
}  // namespace

void add_commands(bridge::CommandTable& t, const DeviceFiles& files) {
  // The handlers keep a raw pointer, so files must outlive the table and any command call.
  const DeviceFiles* f = &files;
  t.add({"read_launcher_cache", {}, Runs::Inline, [f](const Args&) -> Result<Json> {
           auto text = f->read_launcher_cache();
           // Every read failure answers null, so the page sees no difference between a missing
           // cache and an unreadable one.
           return text ? Json(*text) : Json();
         }});
  t.add({"write_launcher_cache", {{"json", ArgType::Text}}, Runs::Inline,
         [f](const Args& a) -> Result<Json> { return as_null(f->write_launcher_cache(a.text("json"))); }});
  t.add({"read_location_buffer", {}, Runs::Inline, [f](const Args&) -> Result<Json> {
           auto text = f->read_location_buffer();
           if (!text) return Failure{text.error()};
           // Answers "" when there is no buffer file.
           return Json(text.value());
         }});
  t.add({"append_location_buffer", {{"jsonLine", ArgType::Text}}, Runs::Inline,
         [f](const Args& a) -> Result<Json> { return as_null(f->append_location_buffer(a.text("jsonLine"))); }});
  t.add({"clear_location_buffer", {}, Runs::Inline,
         [f](const Args&) -> Result<Json> { return as_null(f->clear_location_buffer()); }});
}

}  // namespace qb::local_cache
