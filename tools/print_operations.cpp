// Prints the client's GraphQL documents as a JSON list of {name, document}.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/operations.hpp"
#include "areas/call_logs.hpp"
#include "areas/callbacks.hpp"

int main() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto* group :
       {&qrv::ops::all(), &qrv::callLogOperations(), &qrv::callbackOperations()})
    for (const auto& op : *group) list.push_back({{"name", op.name}, {"document", *op.document}});
  std::puts(list.dump(2).c_str());
  return 0;
}
