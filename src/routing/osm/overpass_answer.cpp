// OsmData::parse: checks the answer's shape with simdjson and reduces it.
#include <simdjson.h>

#include <string>

#include "routing/osm/osm_data.h"

namespace qb::routing {

namespace {

using simdjson::dom::element;

// Prefixes the element's position in the "elements" array, e.g. "element 3: missing member
// \"lat\"".
std::string at_element(std::size_t i, const std::string& what) {
  return "element " + std::to_string(i) + ": " + what;
}

// Missing and ill-typed members read as errors; the texts name the member.
Result<element> member(const simdjson::dom::object& obj, std::string_view key, std::size_t i) {
  element v;
  // The key is copied into the message because the view may not end in a null byte.
  if (obj.at_key(key).get(v) != simdjson::SUCCESS) return Failure{at_element(i, "missing member \"" + std::string(key) + "\"")};
  return v;
}

// get_int64 fails for fractional numbers and for integers beyond the signed 64-bit range, so such
// ids fail the element.
Result<std::int64_t> as_id(const element& v, std::string_view key, std::size_t i) {
  std::int64_t id = 0;
  if (v.get_int64().get(id) != simdjson::SUCCESS)
    return Failure{at_element(i, "\"" + std::string(key) + "\" is not a signed 64-bit integer")};
  return id;
}

// simdjson's get_double also accepts integer values, so a "lat" of 51 reads as 51.0.
Result<double> as_number(const element& v, std::string_view key, std::size_t i) {
  double d = 0;
  if (v.get_double().get(d) != simdjson::SUCCESS) return Failure{at_element(i, "\"" + std::string(key) + "\" is not a number")};
  return d;
}

// The returned view points into the parser's memory and lives only as long as the parser in
// OsmData::parse. reduce_way copies every tag into a std::string before that parser goes away.
std::optional<std::string_view> string_tag(const simdjson::dom::object& tags, std::string_view key) {
  std::string_view s;
  if (tags.at_key(key).get_string().get(s) != simdjson::SUCCESS) return std::nullopt;
  return s;
}

WayTags read_tags(const simdjson::dom::object& way) {
  WayTags t;
  simdjson::dom::object tags;
  // A way without a "tags" object, or with a non-object one, gets all tags absent, and reduce_way
  // then drops it.
  if (way.at_key("tags").get_object().get(tags) != simdjson::SUCCESS) return t;
  t.highway = string_tag(tags, "highway");
  t.oneway = string_tag(tags, "oneway");
  t.junction = string_tag(tags, "junction");
  t.maxspeed = string_tag(tags, "maxspeed");
  t.name = string_tag(tags, "name");
  t.ref = string_tag(tags, "ref");
  return t;
}

// One bad id anywhere in the list fails the whole element, and with it the whole answer.
Result<std::vector<std::int64_t>> read_node_ids(const element& v, std::size_t i) {
  simdjson::dom::array arr;
  if (v.get_array().get(arr) != simdjson::SUCCESS) return Failure{at_element(i, "\"nodes\" is not an array")};
  std::vector<std::int64_t> ids;
  ids.reserve(arr.size());
  for (element n : arr) {
    std::int64_t id = 0;
    if (n.get_int64().get(id) != simdjson::SUCCESS)
      return Failure{at_element(i, "\"nodes\" holds a value that is not a signed 64-bit integer")};
    ids.push_back(id);
  }
  return ids;
}

// One element into `out`; an element of another type adds nothing.
Status add_element(const element& el, std::size_t i, OsmData& out) {
  simdjson::dom::object obj;
  // Every element, whatever its type, must be an object with a string "type" member.
  if (el.get_object().get(obj) != simdjson::SUCCESS) return Failure{at_element(i, "not an object")};
  auto type_member = member(obj, "type", i);
  if (!type_member) return Failure{type_member.error()};
  std::string_view type;
  if (type_member.value().get_string().get(type) != simdjson::SUCCESS)
    return Failure{at_element(i, "\"type\" is not a text")};
  // A node needs an integer "id" and numeric "lat" and "lon"; any other members are ignored.
  if (type == "node") {
    auto id = member(obj, "id", i);
    if (!id) return Failure{id.error()};
    auto id_value = as_id(id.value(), "id", i);
    if (!id_value) return Failure{id_value.error()};
    auto lat = member(obj, "lat", i);
    if (!lat) return Failure{lat.error()};
    auto lat_value = as_number(lat.value(), "lat", i);
    if (!lat_value) return Failure{lat_value.error()};
    auto lon = member(obj, "lon", i);
    if (!lon) return Failure{lon.error()};
    auto lon_value = as_number(lon.value(), "lon", i);
    if (!lon_value) return Failure{lon_value.error()};
    out.nodes.push_back({id_value.value(), lat_value.value(), lon_value.value()});
    return ok_status();
  }
  if (type == "way") {
    auto id = member(obj, "id", i);
    if (!id) return Failure{id.error()};
    // The way's id is checked for its type but not kept.
    if (auto id_value = as_id(id.value(), "id", i); !id_value) return Failure{id_value.error()};
    auto nodes = member(obj, "nodes", i);
    if (!nodes) return Failure{nodes.error()};
    auto ids = read_node_ids(nodes.value(), i);
    if (!ids) return Failure{ids.error()};
    // The node list is checked even for a way that reduce_way then drops for having no highway
    // tag.
    if (auto way = reduce_way(std::move(ids).value(), read_tags(obj))) out.ways.push_back(std::move(*way));
    return ok_status();
  }
  // Other types, such as relations, are accepted unread once their "type" has been checked.
  return ok_status();
}

}  // namespace

// The parser is local, so every string view taken from it must be copied before this function
// returns.
Result<OsmData> OsmData::parse(std::string_view answer) {
  simdjson::dom::parser parser;
  element root;
  if (auto err = parser.parse(answer.data(), answer.size()).get(root); err != simdjson::SUCCESS)
    return Failure{simdjson::error_message(err)};
  simdjson::dom::object top;
  if (root.get_object().get(top) != simdjson::SUCCESS) return Failure{"the answer is not a JSON object"};
  element elements;
  if (top.at_key("elements").get(elements) != simdjson::SUCCESS) return Failure{"missing member \"elements\""};
  simdjson::dom::array list;
  if (elements.get_array().get(list) != simdjson::SUCCESS) return Failure{"\"elements\" is not an array"};
  OsmData data;
  std::size_t i = 0;
  // `i` numbers the elements for error messages. The first failure returns at once, and the
  // OsmData filled so far is discarded.
  for (element el : list) {
    if (auto st = add_element(el, i, data); !st) return Failure{st.error()};
    ++i;
  }
  return data;
}

}  // namespace qb::routing
