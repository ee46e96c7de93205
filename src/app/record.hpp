#pragma once
// Strict reading of an answer's `data` into records, the way a typed decoder reads it: a
// member that is missing or null leaves its field at the zero value, a member of the wrong
// type fails the whole record. Every area decodes its answers through this.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/errors.hpp"
#include "app/result.hpp"

namespace qrv {

class RecordReader {
 public:
  explicit RecordReader(const nlohmann::json& value);

  // The member as a record; missing or null gives an empty one.
  RecordReader object(std::string_view name) const;
  // Each element of a list member as a record; missing or null gives none.
  std::vector<RecordReader> objects(std::string_view name) const;
  std::string str(std::string_view name) const;
  bool boolean(std::string_view name) const;
  std::int64_t integer(std::string_view name) const;
  double number(std::string_view name) const;
  std::vector<std::string> strings(std::string_view name) const;
  // Members that the record keeps nullable: nothing when missing or null.
  std::optional<std::string> optStr(std::string_view name) const;
  std::optional<std::vector<std::string>> optStrings(std::string_view name) const;
  // Whether the member is there and not null.
  bool has(std::string_view name) const;
  // The member undecoded (null when missing), for values whose shape the caller judges.
  const nlohmann::json& raw(std::string_view name) const;
  // Whether this record was present (an object, not missing or null).
  bool present() const { return value_ != nullptr; }
  // Elements of a list member, however many were read.
  std::size_t count(std::string_view name) const;

  // The first member that did not fit, as a decoder message.
  const std::optional<std::string>& problem() const { return state_->problem; }

 private:
  struct State {
    std::optional<std::string> problem;
  };
  RecordReader(std::shared_ptr<State> state, const nlohmann::json* value, std::string path);
  // The member when present and not null; a problem is recorded when it is not of `type`.
  const nlohmann::json* member(std::string_view name, bool (*fits)(const nlohmann::json&),
                               const char* type) const;
  void fail(const std::string& path, const nlohmann::json& got, const char* type) const;

  std::shared_ptr<State> state_;
  const nlohmann::json* value_;  // null for a missing record
  std::string path_;
};

// The failure for data that did not fit its record: kind "server" on the authenticated path,
// classified like any local failure on the public path.
Error recordDecodeError(std::string_view problem, std::string_view what, bool read,
                        bool publicPath);

// Reads data with read(RecordReader&) and fails as above when any member did not fit.
template <class T, class F>
Result<T> decodeRecord(const nlohmann::json& data, std::string_view what, bool read,
                       bool publicPath, F&& readRecord) {
  RecordReader reader(data);
  T out = readRecord(reader);
  if (const auto& p = reader.problem()) return recordDecodeError(*p, what, read, publicPath);
  return out;
}

}  // namespace qrv
