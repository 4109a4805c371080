/*
 * Checks the embedded asset table against the front-end build on disk, then the policy text and
 * the slot function. Two of the tests walk the build folder through built_files and compare it
 * with kAssetTable, so the table must have been generated from the very build that PEMRIK_UI_DIST
 * names. The others work on the table itself, on altered copies of one entry, or on fixed strings.
 */
#include "pemrik_desktop/window/asset_table.hpp"
#include "pemrik_desktop/window/content_policy.hpp"
#include "pemrik_desktop/window/decompress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace pemrik_desktop::window;

namespace {

const fs::path kDist = PEMRIK_UI_DIST;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the command's standard output with trailing line ends stripped. If the pipe can't be
// opened the result is empty, which the hash test then reports as a mismatch.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 256> buffer;
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), got);
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Directories are skipped, and the order is whatever the iterator yields, so a caller that depends
// on order has to sort.
std::vector<fs::path> built_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kDist))
    if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

}  // namespace

TEST(AssetTable, EveryFileOfTheBuildDecompressesToItsBytes) {
  const auto files = built_files();
  ASSERT_FALSE(files.empty());
  // Equal counts, together with a successful lookup of each build file below, leave no room for
  // stale entries in the table.
  EXPECT_EQ(kAssetTable.assets.size(), files.size());
  for (const auto& file : files) {
    // Table paths are relative to the build folder with a leading slash: kDist/assets/a.js is
    // looked up as "/assets/a.js".
    const std::string path = "/" + fs::relative(file, kDist).generic_string();
    const Asset* asset = find_asset(kAssetTable, path);
    ASSERT_NE(asset, nullptr) << path;
    auto bytes = decompress(*asset);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_TRUE(*bytes == read_file(file)) << path << " differs from the build's file";
  }
}

TEST(AssetTable, UnknownPathsAndNearMissesAreNotFound) {
  for (const char* path : {"/", "", "/index.htm", "/index.html/", "/INDEX.HTML", "index.html", "/assets/", "/../index.html"})
    EXPECT_EQ(find_asset(kAssetTable, path), nullptr) << path;
  // Shows that the misses above don't come from an empty table.
  EXPECT_NE(find_asset(kAssetTable, "/index.html"), nullptr);
}

TEST(AssetTable, ScriptHashesAreTheBundlesSha256InPolicyOrder) {
  std::vector<fs::path> scripts;
  for (const auto& file : built_files())
    if (file.extension() == ".js" || file.extension() == ".mjs") scripts.push_back(file);
  // the intro's bundle (Vite's "Stage-<hash>.js") first, then the application's entry, then
  // any other chunk by name, whatever order the directory gives
  std::sort(scripts.begin(), scripts.end());
  // Stable, so the path order from the sort above survives within a rank: b.js, index-a.js,
  // Stage-c.js and a.js end as Stage-c.js, index-a.js, a.js, b.js.
  std::stable_sort(scripts.begin(), scripts.end(), [](const fs::path& a, const fs::path& b) {
    auto rank = [](const fs::path& p) {
      const auto name = p.filename().string();
      return name.starts_with("Stage-") ? 0 : name.starts_with("index-") ? 1 : 2;
    };
    return rank(a) < rank(b);
  });
  ASSERT_EQ(kAssetTable.script_hashes.size(), scripts.size());
  for (size_t i = 0; i < scripts.size(); ++i) {
    const auto expected = "'sha256-" + run("openssl dgst -sha256 -binary '" + scripts[i].string() + "' | base64 -w0") + "'";
    EXPECT_EQ(kAssetTable.script_hashes[i], expected) << scripts[i];
  }
}

TEST(AssetTable, DamagedOrMisdeclaredStreamsAreRefused) {
  const Asset* page = find_asset(kAssetTable, "/index.html");
  ASSERT_NE(page, nullptr);
  // The copies still point at the same compressed bytes; only the declared sizes change. A `size`
  // one byte off in either direction must fail, so decompress has to yield exactly that many
  // bytes.
  Asset cut = *page;
  cut.compressed_size /= 2;
  EXPECT_FALSE(decompress(cut));
  Asset shorter = *page;
  shorter.size -= 1;
  EXPECT_FALSE(decompress(shorter));
  Asset longer = *page;
  longer.size += 1;
  EXPECT_FALSE(decompress(longer));
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  EXPECT_FALSE(decompress(Asset{"/x", "text/plain", garbage, sizeof garbage, 10}));
}

TEST(ContentPolicy, PageGetsTheBasePolicyWithScriptSourcesAndHashes) {
  EXPECT_EQ(kBasePolicy,
            "default-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; object-src blob:; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src 'self'");
  EXPECT_TRUE(page_script_hashes("/index.html").empty());
  const std::string_view hashes[] = {"'sha256-intro='", "'sha256-app='"};
  EXPECT_EQ(served_policy({}, hashes),
            std::string(kBasePolicy) + "; script-src 'self' 'sha256-intro=' 'sha256-app='");
  EXPECT_EQ(served_policy({}, {}), std::string(kBasePolicy) + "; script-src 'self'");
}

// With only the hash's low bits a seed's low bits decide every slot, so 16 seeds give all
// the placements a 16-slot table has; a set of paths clashing in each of them had no seed at all.
TEST(AssetTable, SeedsBeyondTheSlotCountGiveNewPlacements) {
  const std::vector<std::string> paths = {"/index.html", "/assets/index-DFAqU8j8.js", "/assets/Stage-C6YIVp9r.js", "/assets/index-aklUpNfk.css"};
  std::vector<std::vector<std::size_t>> placements;
  // Seeds 0 and 16 share their low four bits, so a mask of 15 over the unfolded hash would place
  // the paths alike for both; the folded high half is what tells them apart.
  for (std::uint64_t seed = 0; seed < 256; ++seed) {
    std::vector<std::size_t> slots;
    for (const auto& path : paths) slots.push_back(asset_slot(asset_hash(path, seed), 16));
    if (std::find(placements.begin(), placements.end(), slots) == placements.end()) placements.push_back(slots);
  }
  EXPECT_GT(placements.size(), 16u);
}
