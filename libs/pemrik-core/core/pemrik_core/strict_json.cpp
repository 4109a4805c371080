/*
 * Parses JSON by letting nlohmann's SAX reader drive a handler that assembles the value itself, so
 * each key is checked before its value is stored. Containers still open sit on a stack of pointers
 * into the growing root, and a new value lands in the innermost one, under the last key read if
 * that is an object. A callback that returns false stops the reader and leaves its reason behind,
 * which the parse function hands back instead of the value.
 */
#include "pemrik_core/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <set>
#include <vector>

namespace pemrik_core::strict_json {
namespace {

// SAX handler that builds the value like nlohmann's DOM parser but refuses duplicate keys.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value); }
  bool number_unsigned(number_unsigned_t value) override { return put(value); }
  bool number_float(number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t& value) override { return put(nlohmann::json::binary(std::move(value))); }
  // Each object gets its own key set, so nested and sibling objects may reuse a name.
  bool start_object(std::size_t) override {
    open(nlohmann::json::object());
    keys_.emplace_back();
    return true;
  }
  explicit Builder(RepeatRule may_repeat) : may_repeat_(may_repeat) {}

  bool key(string_t& value) override {
    // Depth counts open objects only: in {"a":[{"b":1}]} the key b is at depth 1, as the array
    // adds no key set.
    const bool repeat_allowed = may_repeat_ && may_repeat_(keys_.size() - 1);
    if (!keys_.back().insert(value).second && !repeat_allowed) {
      fault_ = fmt::format("duplicate key \"{}\"", value);
      return false;
    }
    pending_key_ = std::move(value);
    return true;
  }
  bool end_object() override {
    keys_.pop_back();
    return close();
  }
  bool start_array(std::size_t) override {
    open(nlohmann::json::array());
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; keep its description.
    if (auto at = what.find("] "); at != std::string::npos && what.front() == '[') what.erase(0, at + 2);
    fault_ = what;
    return false;
  }

  const std::string& fault() const { return fault_; }
  nlohmann::json take() { return std::move(root_); }

private:
  bool put(nlohmann::json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
    } else if (stack_.back()->is_object()) {
      (*stack_.back())[pending_key_] = std::move(value);
    } else {
      stack_.back()->push_back(std::move(value));
    }
    return true;
  }
  // The pointer is taken once the container is in its place, because its contents are filled in
  // there. It stays valid while the container is open: a parent array gets no further element, and
  // so cannot reallocate, until this one is closed.
  void open(nlohmann::json container) {
    nlohmann::json* place;
    if (stack_.empty()) {
      root_ = std::move(container);
      place = &root_;
    } else if (stack_.back()->is_object()) {
      place = &((*stack_.back())[pending_key_] = std::move(container));
    } else {
      stack_.back()->push_back(std::move(container));
      place = &stack_.back()->back();
    }
    stack_.push_back(place);
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  nlohmann::json root_;
  std::vector<nlohmann::json*> stack_;
  std::vector<std::set<std::string>> keys_;
  RepeatRule may_repeat_ = nullptr;
  std::string pending_key_;
  std::string fault_;
};

}  // namespace

std::expected<nlohmann::json, std::string> parse(std::string_view text, RepeatRule may_repeat) {
  Builder builder(may_repeat);
  bool ok = false;
  try {
    // The last argument demands the end of the input after the value, so "1 2" fails.
    ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    return std::unexpected(std::string(ex.what()));
  }
  if (!ok) {
    return std::unexpected(builder.fault().empty() ? std::string("invalid JSON") : builder.fault());
  }
  return builder.take();
}

}  // namespace pemrik_core::strict_json
