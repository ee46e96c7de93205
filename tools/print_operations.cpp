// Prints the client's GraphQL documents as a JSON list of {name, document}.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/operations.hpp"

int main() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& op : qrv::ops::all())
    list.push_back({{"name", op.name}, {"document", *op.document}});
  std::puts(list.dump(2).c_str());
  return 0;
}
