/*
 * Reads typed members out of a JSON answer while collecting the first mismatch instead of stopping
 * at it. Typed getters go through member(), which looks the name up, checks the type and reports a
 * misfit to fail(). Readers for nested records share one State with the root, so after all reading
 * is done the root's problem() also covers what went wrong deep inside. Readers point into the
 * JSON and don't own it, so the parsed answer must outlive them.
 */
#include "app/record.hpp"

#include <nlohmann/json.hpp>

namespace qrv {

namespace {

using Json = nlohmann::json;

const Json& nullJson() {
  static const Json kNull;
  return kNull;
}

const char* typeOf(const Json& v) {
  if (v.is_object()) return "an object";
  if (v.is_array()) return "a list";
  if (v.is_string()) return "text";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  return "null";
}

bool isObject(const Json& v) { return v.is_object(); }
bool isArray(const Json& v) { return v.is_array(); }
bool isString(const Json& v) { return v.is_string(); }
bool isBool(const Json& v) { return v.is_boolean(); }
// A number written with a fraction, such as 3.0, is stored as floating point and doesn't count as
// whole, while isNumber accepts both kinds.
bool isInteger(const Json& v) { return v.is_number_integer(); }
bool isNumber(const Json& v) { return v.is_number(); }

}  // namespace

// Starts a fresh State and the path "data". Null is accepted as an absent record; any other
// non-object is recorded as a problem and also leaves the record absent.
RecordReader::RecordReader(const Json& value)
    : RecordReader(std::make_shared<State>(), nullptr, "data") {
  if (value.is_null()) return;
  if (!value.is_object()) {
    fail(path_, value, "an object");
    return;
  }
  value_ = &value;
}

RecordReader::RecordReader(std::shared_ptr<State> state, const Json* value, std::string path)
    : state_(std::move(state)), value_(value), path_(std::move(path)) {}

// Keeps the first problem only, since later ones are dropped. A numeric id inside user gives
// "cannot decode data.user.id: a number where text was expected".
void RecordReader::fail(const std::string& path, const Json& got, const char* type) const {
  if (!state_->problem)
    state_->problem =
        "cannot decode " + path + ": " + typeOf(got) + " where " + type + " was expected";
}

const Json* RecordReader::member(std::string_view name, bool (*fits)(const Json&),
                                 const char* type) const {
  // An absent record answers each lookup with nothing and no problem, so chained reads such as
  // object("a").str("b") need no check in between.
  if (!value_) return nullptr;
  auto it = value_->find(name);
  if (it == value_->end() || it->is_null()) return nullptr;
  if (!fits(*it)) {
    fail(path_ + "." + std::string(name), *it, type);
    return nullptr;
  }
  return &*it;
}

RecordReader RecordReader::object(std::string_view name) const {
  // The child gets its path even when the member is missing, and it shares state_, so its failures
  // reach the root.
  return RecordReader(state_, member(name, isObject, "an object"), path_ + "." + std::string(name));
}

std::vector<RecordReader> RecordReader::objects(std::string_view name) const {
  std::vector<RecordReader> out;
  const Json* list = member(name, isArray, "a list");
  if (!list) return out;
  const std::string base = path_ + "." + std::string(name);
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& e = (*list)[i];
    const std::string path = base + "[" + std::to_string(i) + "]";
    if (!e.is_null() && !e.is_object()) fail(path, e, "an object");
    // Null and misfitting elements still add an empty record, so positions in the result match
    // those in the list.
    out.push_back(RecordReader(state_, e.is_object() ? &e : nullptr, path));
  }
  return out;
}

std::string RecordReader::str(std::string_view name) const {
  const Json* v = member(name, isString, "text");
  return v ? v->get<std::string>() : std::string();
}

bool RecordReader::boolean(std::string_view name) const {
  const Json* v = member(name, isBool, "a boolean");
  return v && v->get<bool>();
}

std::int64_t RecordReader::integer(std::string_view name) const {
  const Json* v = member(name, isInteger, "a whole number");
  return v ? v->get<std::int64_t>() : 0;
}

double RecordReader::number(std::string_view name) const {
  const Json* v = member(name, isNumber, "a number");
  return v ? v->get<double>() : 0.0;
}

std::vector<std::string> RecordReader::strings(std::string_view name) const {
  std::vector<std::string> out;
  const Json* list = member(name, isArray, "a list");
  if (!list) return out;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& e = (*list)[i];
    if (e.is_string())
      out.push_back(e.get<std::string>());
    else if (e.is_null())
      out.emplace_back();
    else
      fail(path_ + "." + std::string(name) + "[" + std::to_string(i) + "]", e, "text");
  }
  return out;
}

// Looks through raw(), so a member of an unexpected type counts as there and records no problem.
bool RecordReader::has(std::string_view name) const { return !raw(name).is_null(); }

std::optional<std::string> RecordReader::optStr(std::string_view name) const {
  const Json* v = member(name, isString, "text");
  // Keeps a missing member apart from an empty text, which str() can't do.
  if (!v) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::vector<std::string>> RecordReader::optStrings(std::string_view name) const {
  // Tests for null first because strings() returns the same empty list for a missing member and
  // for an empty one.
  if (raw(name).is_null()) return std::nullopt;
  return strings(name);
}

const Json& RecordReader::raw(std::string_view name) const {
  if (!value_) return nullJson();
  auto it = value_->find(name);
  return it == value_->end() ? nullJson() : *it;
}

// Counts null and misfitting elements too, since it checks only that the member is a list.
std::size_t RecordReader::count(std::string_view name) const {
  const Json* list = member(name, isArray, "a list");
  return list ? list->size() : 0;
}

Error recordDecodeError(std::string_view problem, std::string_view what, bool read,
                        bool publicPath) {
  // On the public path the problem is wrapped as a plain Error and classified by asUserError;
  // otherwise the kind is fixed to Server.
  if (publicPath) return asUserError(Error{std::string(problem)}, what, read);
  return newUserError(ErrorKind::Server, what, read, problem);
}

}  // namespace qrv
