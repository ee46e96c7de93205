#pragma once
// Reading a comms answer's JSON body into a record. Include from .cpp files only.
#include <nlohmann/json.hpp>

#include "app/json_parse.hpp"
#include "app/record.hpp"

namespace qrv {

// A body that is not JSON, or does not fit the record, fails with the plain decoding error.
template <class T, class F>
Result<T> decodeCommsBody(const std::string& body, F&& read) {
  auto parsed = parseJSON(body);
  if (!parsed) return Error{parsed.error().text};
  RecordReader reader(parsed.value());
  T out = read(reader);
  if (const auto& p = reader.problem()) return Error{*p};
  return out;
}

}  // namespace qrv
