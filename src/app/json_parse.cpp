/*
 * Parses JSON by feeding the library's event parser into its document builder, with a depth
 * counter in between that stops the parse before a container too deep is built.
 */
#include "app/json_parse.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace qrv {

namespace {

using Json = nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// The library's own document builder, stopped once objects and arrays nest too deep.
class BoundedBuilder : public DomBuilder {
 public:
  // The false turns off exceptions in the base builder, so failures show as return values.
  BoundedBuilder(Json& out, int maxDepth) : DomBuilder(out, false), maxDepth_(maxDepth) {}

  // enter() runs first, and its false ends the parse. With maxDepth 2, "[[1]]" passes and "[[["
  // stops at the third bracket.
  bool start_object(std::size_t n) { return enter() && DomBuilder::start_object(n); }
  bool start_array(std::size_t n) { return enter() && DomBuilder::start_array(n); }
  bool end_object() {
    --depth_;
    return DomBuilder::end_object();
  }
  bool end_array() {
    --depth_;
    return DomBuilder::end_array();
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    errorAt_ = position;
    errorId_ = e.id;
    return false;
  }

  bool tooDeep() const { return tooDeep_; }
  std::size_t errorAt() const { return errorAt_; }
  int errorId() const { return errorId_; }

 private:
  bool enter() {
    if (++depth_ <= maxDepth_) return true;
    tooDeep_ = true;
    return false;
  }
  int maxDepth_;
  int depth_ = 0;
  bool tooDeep_ = false;
  std::size_t errorAt_ = 0;
  int errorId_ = 0;
};

}  // namespace

Result<Json> parseJSON(std::string_view text, int maxDepth) {
  Json out;
  BoundedBuilder builder(out, maxDepth);
  // The true rejects anything but whitespace after the value; the false rejects comments.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder,
                                  nlohmann::detail::input_format_t::json, true, false);
  // Tested first because a depth stop also makes ok false, yet records no position.
  if (builder.tooDeep())
    return Error{"JSON nested deeper than " + std::to_string(maxDepth) + " levels"};
  if (!ok || builder.is_errored()) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
      return Error{"unexpected end of JSON input"};
    // The library's own message quotes the text it last read; only the position is kept.
    return Error{"invalid JSON at byte " + std::to_string(builder.errorAt())};
  }
  return out;
}

}  // namespace qrv
