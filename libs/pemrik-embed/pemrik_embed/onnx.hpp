// ONNX Runtime inside the model library: the runtime library opened on first use (a process
// that never runs a model never loads it), the one environment of the process and the
// session builder that the photo model and the face models share. Only this library's own
// sources include this header; it brings in the runtime's C++ API.
#pragma once

#include "pemrik_embed/result.hpp"

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pemrik_embed {

// The runtime's C++ API, ready to use: the library opened and its API table handed to the
// C++ wrapper. Fails with one sentence when the library is missing or too old.
Status runtime();

// The process's environment, created on first use and kept; another handle to it later.
Result<std::shared_ptr<Ort::Env>> environment();

// The intra-op thread count of every session: half the processors online, 1 to 4 (2 when
// the count cannot be read).
int intra_op_threads();

// A session of one model file in the environment, preferring the CPU, its external weights
// read from beside it. `load_failure` is the sentence in front of the runtime's text when
// the file does not load.
Result<Ort::Session> session(Ort::Env& env, const std::filesystem::path& model, std::string_view load_failure);

// The runtime's message of a failed call.
std::string err(const Ort::Exception& e);

// Float and 64-bit integer tensors over memory the caller keeps alive for the run.
Ort::Value float_tensor(std::span<float> values, std::span<const std::int64_t> shape);
Ort::Value int64_tensor(std::span<std::int64_t> values, std::span<const std::int64_t> shape);

// The values of an output read as 32-bit floats; `name` names it when it holds another type.
Result<std::vector<float>> floats_of(const Ort::Value& value, std::string_view name);

// The index of the named output of a session, or none.
std::optional<std::size_t> output_index(const Ort::Session& session, std::string_view name);

}  // namespace pemrik_embed
