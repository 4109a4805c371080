#include "pemrik_core/ingest/json_stream.hpp"

#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/ingest/archive.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <istream>
#include <optional>
#include <streambuf>

namespace pemrik_core::ingest::json_stream {
namespace {

using json = nlohmann::json;

constexpr std::size_t kChunk = 64 * 1024;

// The bytes of a reader as UTF-8: bad sequences become U+FFFD, a sequence cut by a chunk's
// end waits for the next chunk, and a leading byte-order mark is dropped. A read failure
// ends the stream and is kept for the caller.
class Utf8Buffer final : public std::streambuf {
public:
  explicit Utf8Buffer(archive::Reader& reader) : reader_(reader) {}
  const std::optional<Error>& failure() const { return failure_; }

protected:
  int_type underflow() override {
    while (!done_) {
      std::string data = std::move(carry_);
      carry_.clear();
      const auto old = data.size();
      data.resize(old + kChunk);
      auto got = reader_.read(data.data() + old, kChunk);
      if (!got) {
        failure_ = got.error();
        done_ = true;
        return traits_type::eof();
      }
      data.resize(old + *got);
      if (*got == 0) {
        done_ = true;
      } else {
        keep_cut_sequence(data);
        // The first bytes decide on a byte-order mark only once three of them are in.
        if (first_ && data.size() + carry_.size() < 3) {
          carry_ = data + carry_;
          continue;
        }
      }
      if (first_) {
        first_ = false;
        if (data.starts_with("\xEF\xBB\xBF")) data.erase(0, 3);
      }
      if (data.empty()) continue;
      buffer_ = extract::is_utf8(data) ? std::move(data) : error::valid_utf8(data);
      setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
      return traits_type::to_int_type(buffer_[0]);
    }
    return traits_type::eof();
  }

private:
  // Moves a multi-byte sequence that the chunk's end cuts off into the carry.
  void keep_cut_sequence(std::string& data) {
    const std::size_t size = data.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
      const auto byte = static_cast<unsigned char>(data[size - back]);
      if ((byte & 0xC0) == 0x80) continue;
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (length > back && byte < 0xF8) {
        carry_ = data.substr(size - back);
        data.resize(size - back);
      }
      return;
    }
  }

  archive::Reader& reader_;
  std::string buffer_;
  std::string carry_;
  std::optional<Error> failure_;
  bool first_ = true;
  bool done_ = false;
};

// One JSON value built from parser events, with the open containers on a stack.
class Builder {
public:
  bool building() const { return !open_.empty(); }
  std::size_t depth() const { return open_.size(); }

  // A scalar; true when it completed the value.
  template <typename Value>
  bool scalar(Value&& value) {
    *slot() = json(std::forward<Value>(value));
    return open_.empty();
  }
  void start(json::value_t type) {
    json* at = slot();
    *at = json(type);
    open_.push_back(at);
  }
  void key(std::string& name) { key_ = std::move(name); }
  // True when the container ended the value.
  bool end() {
    open_.pop_back();
    return open_.empty();
  }
  json take() { return std::move(root_); }

private:
  json* slot() {
    if (open_.empty()) return &root_;
    json* top = open_.back();
    if (top->is_array()) {
      top->get_ref<json::array_t&>().emplace_back();
      return &top->get_ref<json::array_t&>().back();
    }
    return &(*top)[key_];  // a repeated key: the later value wins
  }

  json root_;
  std::vector<json*> open_;
  std::string key_;
};

// Parser events: containers on the way to the wanted arrays are followed, elements of those
// arrays are built and handed over, and everything else is only checked.
class Reading {
public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // Reading arrays at paths, or (no paths, whole) the one top value.
  Reading(std::span<const KeyPath> paths, const Each* each, bool whole)
      : paths_(paths), each_(each), whole_(whole), found_(paths.size(), false) {}

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(number_integer_t value) { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) { return scalar(value); }
  bool string(string_t& value) { return scalar(std::move(value)); }
  bool binary(binary_t&) { return true; }
  bool start_object(std::size_t) { return start(json::value_t::object); }
  bool start_array(std::size_t) { return start(json::value_t::array); }
  bool key(string_t& name) {
    if (builder_.building()) builder_.key(name);
    else frames_.back().key = std::move(name);
    return true;
  }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    if (!problem_) problem_ = error.what();
    return false;
  }

  const std::vector<bool>& found() const { return found_; }
  const std::optional<std::string>& problem() const { return problem_; }
  std::optional<Error>& failure() { return failure_; }
  json take() { return builder_.take(); }

private:
  struct Frame {
    bool object = false;
    bool on_path = false;        // an object on the way to a wanted array
    std::optional<std::size_t> target;  // this array is wanted
    std::string key;             // the key of the value being read, in an object
  };
  enum class Role { Element, OnPath, Off };

  // What a value that starts now is.
  Role role() const {
    if (whole_) return Role::Element;
    if (frames_.empty()) return Role::OnPath;
    const Frame& top = frames_.back();
    if (top.target) return Role::Element;
    if (top.object && top.on_path) return Role::OnPath;
    return Role::Off;
  }

  // The keys from the top down to the value that starts now (its role is OnPath).
  KeyPath current_path() const {
    KeyPath path;
    for (const auto& frame : frames_) path.push_back(frame.key);
    return path;
  }

  bool deliver() {
    if (whole_) return true;
    const std::size_t path = *frames_.back().target;
    if (auto ok = (*each_)(path, builder_.take()); !ok) {
      failure_ = ok.error();
      return false;
    }
    return true;
  }

  template <typename Value>
  bool scalar(Value&& value) {
    if (builder_.building() || role() == Role::Element) {
      if (builder_.scalar(std::forward<Value>(value))) return deliver();
    }
    return true;
  }

  bool start(json::value_t type) {
    if (frames_.size() + builder_.depth() + 1 > kMaxDepth) {
      problem_ = fmt::format("it nests deeper than {} levels", kMaxDepth);
      return false;
    }
    if (builder_.building() || role() == Role::Element) {
      builder_.start(type);
      return true;
    }
    Frame frame;
    frame.object = type == json::value_t::object;
    if (role() == Role::OnPath) {
      const auto path = current_path();
      for (std::size_t i = 0; i < paths_.size(); ++i) {
        const auto& wanted = paths_[i];
        if (wanted == path) {
          if (!frame.object && !found_[i] && !frame.target) {
            found_[i] = true;
            frame.target = i;
          }
        } else if (frame.object && wanted.size() > path.size() &&
                   std::equal(path.begin(), path.end(), wanted.begin())) {
          frame.on_path = true;
        }
      }
    }
    frames_.push_back(std::move(frame));
    return true;
  }

  bool end() {
    if (builder_.building()) {
      if (builder_.end()) return deliver();
      return true;
    }
    frames_.pop_back();
    return true;
  }

  std::span<const KeyPath> paths_;
  const Each* each_;
  bool whole_;
  std::vector<bool> found_;
  std::vector<Frame> frames_;
  Builder builder_;
  std::optional<std::string> problem_;
  std::optional<Error> failure_;
};

Error invalid(std::string_view name, std::string_view why) {
  return error::Import{fmt::format("{} is not valid JSON: {}", name, why)};
}

}  // namespace

Result<std::vector<bool>> read_arrays(archive::Reader& reader, std::string_view name,
                                      std::span<const KeyPath> paths, const Each& each) {
  Utf8Buffer buffer(reader);
  std::istream input(&buffer);
  Reading reading(paths, &each, false);
  bool parsed = false;
  try {
    parsed = json::sax_parse(input, &reading);
  } catch (const json::exception& e) {
    return fail(invalid(name, e.what()));
  } catch (const std::bad_alloc&) {
    return fail(error::Import{fmt::format("{} is too large to read", name)});
  }
  if (buffer.failure()) return fail(*buffer.failure());
  if (reading.failure()) return fail(*reading.failure());
  if (!parsed) return fail(invalid(name, reading.problem().value_or("it ends too early")));
  return reading.found();
}

Result<std::vector<bool>> read_arrays(archive::Archive& archive, std::string_view entry,
                                      std::span<const KeyPath> paths, const Each& each) {
  return archive.stream(entry, [&](archive::Reader& reader) { return read_arrays(reader, entry, paths, each); });
}

Result<bool> read_array(archive::Archive& archive, std::string_view entry, const KeyPath& path,
                        const std::function<Status(nlohmann::json&&)>& each) {
  const KeyPath paths[] = {path};
  auto found = read_arrays(archive, entry, paths,
                           [&](std::size_t, nlohmann::json&& element) { return each(std::move(element)); });
  if (!found) return fail(found.error());
  return found->front();
}

std::expected<nlohmann::json, std::string> parse(std::string_view text) {
  Reading reading({}, nullptr, true);
  bool parsed = false;
  try {
    parsed = json::sax_parse(text, &reading);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!parsed) return std::unexpected(reading.problem().value_or("it ends too early"));
  return reading.take();
}

}  // namespace pemrik_core::ingest::json_stream
