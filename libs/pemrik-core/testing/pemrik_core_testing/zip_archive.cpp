#include "pemrik_core_testing/zip_archive.hpp"

#include <zip.h>

#include <cstdio>

namespace pemrik_core::testing {

struct ZipMaker::State {
  zip_error_t error;
  zip_source_t* buffer = nullptr;
  zip_t* archive = nullptr;
  int deflate_level = 0;
  std::vector<std::shared_ptr<const std::string>> data;
};

ZipMaker::ZipMaker(int deflate_level) : state_(std::make_unique<State>()) {
  zip_error_init(&state_->error);
  state_->buffer = zip_source_buffer_create(nullptr, 0, 0, &state_->error);
  zip_source_keep(state_->buffer);
  state_->archive = zip_open_from_source(state_->buffer, ZIP_TRUNCATE, &state_->error);
  state_->deflate_level = deflate_level;
}

ZipMaker::~ZipMaker() {
  if (state_->archive) zip_discard(state_->archive);
  zip_source_free(state_->buffer);
  zip_error_fini(&state_->error);
}

namespace {
constexpr time_t kMemberTime = 1'704'067'200;  // 2024-01-01 00:00 UTC
}  // namespace

void ZipMaker::add(const std::string& name, std::string data) {
  add(name, std::make_shared<const std::string>(std::move(data)));
}

void ZipMaker::add(const std::string& name, std::shared_ptr<const std::string> data) {
  state_->data.push_back(data);
  zip_source_t* member = zip_source_buffer(state_->archive, data->data(), data->size(), 0);
  const auto index = zip_file_add(state_->archive, name.c_str(), member, ZIP_FL_ENC_UTF_8);
  // A name the archive refuses (a repeated one, bytes that are not UTF-8) leaves the member
  // out; its source is still the caller's to free.
  if (index < 0) {
    zip_source_free(member);
    return;
  }
  // Every member is dated alike, so the same members make the same bytes whenever the
  // archive is made, as a zip downloaded once and imported twice is.
  zip_file_set_mtime(state_->archive, static_cast<zip_uint64_t>(index), kMemberTime, 0);
  if (state_->deflate_level != 0)
    zip_set_file_compression(state_->archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                             static_cast<zip_uint32_t>(state_->deflate_level));
}

std::string ZipMaker::finish() {
  zip_close(state_->archive);
  state_->archive = nullptr;
  zip_source_t* buffer = state_->buffer;
  // An archive without members is no file at all: libzip writes nothing for it.
  if (zip_source_open(buffer) < 0) return {};
  zip_source_seek(buffer, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer);
  if (size < 0) {
    zip_source_close(buffer);
    return {};
  }
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  return bytes;
}

std::string zip_of(const std::vector<std::pair<std::string, std::string>>& members) {
  ZipMaker maker;
  for (const auto& [name, data] : members) maker.add(name, data);
  return maker.finish();
}

}  // namespace pemrik_core::testing
