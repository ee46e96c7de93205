#pragma once
// The method table: every bound method of App and of its areas, reachable by name with JSON
// arguments.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {
class App;
}

namespace qrv::bind {

struct CallOutcome {
  enum class Status {
    Ok,             // text is the result as JSON ("null" for none)
    Failed,         // text is the error the call is rejected with
    UnknownMethod,  // text is "unknown method"
    BadArguments,   // text says what is wrong with the arguments
  };
  Status status;
  std::string text;
  bool ok() const { return status == Status::Ok; }
};

class MethodTable {
 public:
  explicit MethodTable(App& app);
  // Entries refer to their own table.
  MethodTable(const MethodTable&) = delete;
  MethodTable& operator=(const MethodTable&) = delete;
  // argsJson must be a JSON array of the arguments.
  CallOutcome call(std::string_view method, std::string_view argsJson) const;
  bool has(std::string_view method) const;
  std::vector<std::string> names() const;

  // Internal: one entry's invoker, taking the already parsed argument array (opaque here so
  // that this header stays free of the JSON library).
  using Invoker = std::function<CallOutcome(const void* jsonArgs)>;

 private:
  std::map<std::string, Invoker, std::less<>> methods_;
};

}  // namespace qrv::bind
