// Build tool: turns the front end's build output into the executable's asset table. Every
// file is Brotli-compressed at quality 11; the script bundles get their content-policy
// hashes (the intro's bundle first, then the application's); a perfect hash over the paths
// makes a lookup one hash and one comparison. Writes an assembly file that embeds the
// compressed streams with .incbin and a C++ file with the table.
//
//   embed_assets <build output folder> <output folder>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Asset {
  std::string path;  // "/index.html", "/assets/..."
  std::string mime;
  std::string bytes;
  std::string compressed;
};

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes only when the text changed, so an unchanged front end recompiles nothing.
void write_if_changed(const fs::path& file, const std::string& text) {
  if (fs::exists(file) && read_file(file) == text) return;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::fprintf(stderr, "embed_assets: cannot write %s\n", file.c_str());
    std::exit(1);
  }
}

std::string mime_of(const std::string& path) {
  const auto ext = fs::path(path).extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".json") return "application/json";
  if (ext == ".wasm") return "application/wasm";
  return "application/octet-stream";
}

std::string brotli(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    std::fprintf(stderr, "embed_assets: Brotli compression failed\n");
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string csp_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                      static_cast<int>(length));
  base64.resize(static_cast<size_t>(written));
  return "'sha256-" + base64 + "'";
}

// The same slot the window computes (asset_table.hpp): FNV-1a over the path from a seed,
// its high half folded into the low one.
size_t path_slot(const std::string& path, uint64_t seed, size_t slots) {
  uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (unsigned char c : path) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return static_cast<size_t>(h ^ (h >> 32)) & (slots - 1);
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Scripts in the order the policy lists them: the intro's bundle first, then the
// application's entry, then any other chunk by name.
int script_rank(const std::string& path) {
  auto name = fs::path(path).filename().string();
  // Vite names a lazy chunk after its module (Stage.tsx gives "Stage-<hash>.js").
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name.starts_with("stage-")) return 0;
  if (name.starts_with("index-")) return 1;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_assets <build output folder> <output folder>\n");
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path output = argv[2];
  fs::create_directories(output);

  std::vector<Asset> assets;
  for (const auto& entry : fs::recursive_directory_iterator(input)) {
    if (!entry.is_regular_file()) continue;
    Asset asset;
    asset.path = "/" + fs::relative(entry.path(), input).generic_string();
    asset.mime = mime_of(asset.path);
    asset.bytes = read_file(entry.path());
    assets.push_back(std::move(asset));
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });
  if (assets.empty()) {
    std::fprintf(stderr, "embed_assets: %s holds no files\n", input.c_str());
    return 1;
  }

  // A slot table at least twice the size of the asset list, and the first seed that puts
  // every path in a slot of its own. The chance that a seed does falls fast with the number of
  // paths (e^(-n*n/2m) for n paths in m slots): when none of a million seeds does, the table
  // doubles. pdf.js's character maps alone are 169 files.
  constexpr uint64_t kSeedsPerSize = 1 << 20;
  size_t slots = 1;
  while (slots < assets.size() * 2) slots <<= 1;
  uint64_t seed = 0;
  for (;; ++seed) {
    if (seed == kSeedsPerSize) {
      slots <<= 1;
      seed = 0;
    }
    std::vector<bool> used(slots, false);
    bool clash = false;
    for (const auto& asset : assets) {
      const size_t slot = path_slot(asset.path, seed, slots);
      if (used[slot]) {
        clash = true;
        break;
      }
      used[slot] = true;
    }
    if (!clash) break;
  }

  std::ostringstream assembly;
  assembly << "# Generated by embed_assets: the front end's files, Brotli-compressed.\n"
           << "  .section .rodata.pemrik_assets,\"a\"\n";
  for (size_t i = 0; i < assets.size(); ++i) {
    auto& asset = assets[i];
    asset.compressed = brotli(asset.bytes);
    const auto blob = output / ("asset_" + std::to_string(i) + ".br");
    write_if_changed(blob, asset.compressed);
    // the stream's hash, so this file changes whenever a stream does and is assembled again
    assembly << "# " << csp_hash(asset.compressed) << "\n"
             << "  .globl pemrik_asset_" << i << "\n"
             << "pemrik_asset_" << i << ":\n"
             << "  .incbin \"" << fs::absolute(blob).string() << "\"\n";
  }
  assembly << "  .section .note.GNU-stack,\"\",@progbits\n";

  std::vector<const Asset*> scripts;
  for (const auto& asset : assets)
    if (asset.mime == "text/javascript") scripts.push_back(&asset);
  std::stable_sort(scripts.begin(), scripts.end(),
                   [](const Asset* a, const Asset* b) { return script_rank(a->path) < script_rank(b->path); });

  std::ostringstream table;
  table << "// Generated by embed_assets from the front end's build output.\n"
        << "#include \"pemrik_desktop/window/asset_table.hpp\"\n\n";
  for (size_t i = 0; i < assets.size(); ++i)
    table << "extern \"C\" const unsigned char pemrik_asset_" << i << "[];\n";
  table << "\nnamespace pemrik_desktop::window {\n\n"
        << "const Asset kAssets[] = {\n";
  for (size_t i = 0; i < assets.size(); ++i) {
    const auto& asset = assets[i];
    table << "    {" << cpp_string(asset.path) << ", " << cpp_string(asset.mime) << ", pemrik_asset_" << i
          << ", " << asset.compressed.size() << "u, " << asset.bytes.size() << "u},\n";
  }
  table << "};\n\n"
        << "const int kAssetSlots[] = {";
  std::vector<int> slot_of(slots, -1);
  for (size_t i = 0; i < assets.size(); ++i)
    slot_of[path_slot(assets[i].path, seed, slots)] = static_cast<int>(i);
  for (size_t s = 0; s < slots; ++s) table << (s ? ", " : "") << slot_of[s];
  table << "};\n\n"
        << "const std::string_view kScriptHashes[] = {";
  for (size_t i = 0; i < scripts.size(); ++i) table << (i ? ", " : "") << cpp_string(csp_hash(scripts[i]->bytes));
  if (scripts.empty()) table << "\"\"";
  table << "};\n\n"
        << "const AssetTable kAssetTable = {\n"
        << "    {kAssets, " << assets.size() << "u},\n"
        << "    {kAssetSlots, " << slots << "u},\n"
        << "    " << seed << "u,\n"
        << "    {kScriptHashes, " << scripts.size() << "u},\n"
        << "};\n\n"
        << "}  // namespace pemrik_desktop::window\n";

  write_if_changed(output / "assets.S", assembly.str());
  write_if_changed(output / "asset_table.cpp", table.str());
  return 0;
}
