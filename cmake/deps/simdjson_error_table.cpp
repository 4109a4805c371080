// Writes simdjson's table of error messages, as the installed library holds it, as a source
// file of its own (10-simdjson.cmake): the library's inline functions read the table as data,
// which a stub of the library opened on first use can't stand in for. Run at build time, linked
// to the library itself: simdjson_error_table <output.cpp>.
#include <simdjson.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string out =
      "// Written at build time from the installed libsimdjson by simdjson_error_table.\n"
      "#include <simdjson.h>\n\nnamespace simdjson::internal {\n"
      "SIMDJSON_DLLIMPORTEXPORT const error_code_info error_codes[] = {\n";
  for (int code = 0; code < simdjson::NUM_ERROR_CODES; ++code) {
    const auto& entry = simdjson::internal::error_codes[code];
    if (static_cast<int>(entry.code) != code) return 1;
    out += "    {static_cast<error_code>(" + std::to_string(code) + "), \"";
    for (const char* c = entry.message; *c; ++c) {
      const unsigned char byte = static_cast<unsigned char>(*c);
      if (byte == '"' || byte == '\\') out += '\\';
      if (byte < 0x20 || byte >= 0x7f) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
        out += escaped;
      } else {
        out += static_cast<char>(byte);
      }
    }
    out += "\"},\n";
  }
  out += "};\n}  // namespace simdjson::internal\n";
  std::FILE* file = std::fopen(argv[1], "wb");
  if (!file) return 1;
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
