/*
 * Opens ONNX Runtime's shared library while the program runs, keeps one environment for the
 * process and builds sessions and tensors with the runtime's C++ wrapper. The wrapper's calls go
 * through the API table that runtime() hands to Ort::InitApi, so runtime() or environment() has to
 * succeed before the other runtime calls here. Each of the two pieces of shared state has its own
 * mutex. environment() and session() turn the wrapper's exceptions into failed results; the tensor
 * and output helpers leave them to their caller.
 */
#include "pemrik_embed/onnx.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace pemrik_embed {
namespace {

std::mutex runtime_lock;
// Set once the API table is in place, so a failed attempt is repeated by the next call.
bool runtime_ready = false;

std::mutex environment_lock;
// Callers hold environment_lock for as long as they use the returned reference.
std::shared_ptr<Ort::Env>& environment_slot() {
  static std::shared_ptr<Ort::Env> slot;
  return slot;
}

}  // namespace

Status runtime() {
  std::lock_guard lock(runtime_lock);
  if (runtime_ready) return {};
  // Opened once and never closed: sessions and the environment live as long as the process.
  void* library = ::dlopen(PEMRIK_ONNXRUNTIME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    return fail(std::string("ONNX Runtime couldn't be loaded: ") + (why ? why : "the library is missing"));
  }
  using GetApiBase = const OrtApiBase* (*)();
  auto get_api_base = reinterpret_cast<GetApiBase>(::dlsym(library, "OrtGetApiBase"));
  const OrtApiBase* base = get_api_base ? get_api_base() : nullptr;
  // GetApi gives null for an API version the library doesn't know. A library without the entry
  // point ends in the same failure.
  const OrtApi* api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
  if (api == nullptr) return fail("ONNX Runtime couldn't be loaded: the installed library is older than this program");
  Ort::InitApi(api);
  runtime_ready = true;
  return {};
}

std::string err(const Ort::Exception& e) { return e.what(); }

Result<std::shared_ptr<Ort::Env>> environment() {
  // Runs before environment_lock is taken, so the two locks are never held together here.
  if (auto ready = runtime(); !ready) return fail(ready.error());
  std::lock_guard lock(environment_lock);
  auto& slot = environment_slot();
  if (slot) return slot;
  try {
    slot = std::make_shared<Ort::Env>(ORT_LOGGING_LEVEL_WARNING, "pemrik");
  } catch (const Ort::Exception& e) {
    return fail(err(e));
  }
  return slot;
}

int intra_op_threads() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online <= 0) return 2;
  // 12 processors give 6, cut to 4; 6 give 3; a single one gives 0, raised to 1.
  return static_cast<int>(std::clamp<long>(online / 2, 1, 4));
}

Result<Ort::Session> session(Ort::Env& env, const std::filesystem::path& model, std::string_view load_failure) {
  // The null handle makes no runtime call, so the call that can throw is inside the try block.
  Ort::SessionOptions options{nullptr};
  try {
    options = Ort::SessionOptions();
    options.SetEpSelectionPolicy(OrtExecutionProviderDevicePolicy_PREFER_CPU);
    options.SetIntraOpNumThreads(intra_op_threads());
  } catch (const Ort::Exception& e) {
    return fail(err(e));
  }
  try {
    return Ort::Session(env, model.c_str(), options);
  } catch (const Ort::Exception& e) {
    return fail(std::string(load_failure) + err(e));
  }
}

// The tensor borrows `values` and copies nothing, so the shape must not ask for more elements than
// the span holds.
Ort::Value float_tensor(std::span<float> values, std::span<const std::int64_t> shape) {
  static const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  return Ort::Value::CreateTensor<float>(memory, values.data(), values.size(), shape.data(), shape.size());
}

Ort::Value int64_tensor(std::span<std::int64_t> values, std::span<const std::int64_t> shape) {
  static const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  return Ort::Value::CreateTensor<std::int64_t>(memory, values.data(), values.size(), shape.data(), shape.size());
}

Result<std::vector<float>> floats_of(const Ort::Value& value, std::string_view name) {
  if (!value.IsTensor()) return fail("the model's output " + std::string(name) + " is not a tensor");
  const auto info = value.GetTensorTypeAndShapeInfo();
  if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
    return fail("the model's output " + std::string(name) + " doesn't hold 32-bit floats");
  const std::size_t count = info.GetElementCount();
  const float* data = value.GetTensorData<float>();
  // A copy, so the result outlives the runtime's value.
  return std::vector<float>(data, data + count);
}

std::optional<std::size_t> output_index(const Ort::Session& session, std::string_view name) {
  Ort::AllocatorWithDefaultOptions allocator;
  const std::size_t count = session.GetOutputCount();
  for (std::size_t i = 0; i < count; ++i)
    if (session.GetOutputNameAllocated(i, allocator).get() == name) return i;
  return std::nullopt;
}

}  // namespace pemrik_embed
