// Build-time generator: turns every regular file under a folder (the built
// page) into a C++ source holding a sorted asset table (served path, MIME
// type, Brotli-compressed bytes, original size). The compressed blobs are
// written beside the source (OUTPUT_CPP.blobs/) and pulled in by the
// assembler (.incbin), so a large bundle costs no compile time. Files with
// the same content share one blob.
//
//   embed_assets DIST_DIR OUTPUT_CPP FUNCTION_NAME
//
// FUNCTION_NAME is the table's accessor inside namespace penmoor; a test
// table can sit beside the real one under another name.
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  fs::path file;
  std::uintmax_t size = 0;
  std::string mime;
  std::size_t blob = 0;
};

bool is_text(const std::string& mime) {
  return mime.rfind("text/", 0) == 0 || mime == "application/json" || mime == "image/svg+xml" ||
         mime == "application/xml" || mime == "application/manifest+json";
}

// Highest quality for what the page is made of; the large photos barely
// shrink at any level, so they take a faster one.
bool compress(const std::string& in, bool text, std::string& out) {
  const int quality = in.size() > (std::size_t{1} << 20) ? 9 : BROTLI_MAX_QUALITY;
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;  // 0 means "too large to bound"
  out.assign(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

bool read_whole(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool write_whole(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strict MIME checks in the web view refuse modules and style sheets with
// a wrong type, so every extension the page build emits is named here.
std::string mime_for(const fs::path& p) {
  const std::string ext = lower(p.extension().string());
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},
      {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},
      {".map", "application/json"},  {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"},
      {".avif", "image/avif"},       {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},      {".woff", "font/woff"},
      {".ttf", "font/ttf"},          {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".xml", "application/xml"},
  };
  for (const auto& [e, m] : kTypes)
    if (ext == e) return m;
  return "application/octet-stream";
}

// A C++ string literal; octal escapes have a fixed width, so no following
// character can be swallowed into the escape.
std::string cpp_literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A string inside the assembler's double quotes.
bool asm_quoted(const std::string& s, std::string& out) {
  out = "\\\"";
  for (char c : s) {
    if (c == '\n' || c == '\r' || c == '\0') return false;
    if (c == '"' || c == '\\') out += "\\\\\\";
    out += c;
  }
  out += "\\\"";
  return true;
}

int fail(const std::string& msg) {
  std::fprintf(stderr, "embed_assets: %s\n", msg.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: embed_assets DIST_DIR OUTPUT_CPP FUNCTION_NAME");
  const fs::path dist = argv[1];
  const fs::path out_path = argv[2];
  const std::string fn = argv[3];
  for (char c : fn)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      return fail("function name must be an identifier: " + fn);

  std::error_code ec;
  const fs::path root = fs::canonical(dist, ec);
  if (ec || !fs::is_directory(root, ec)) return fail("not a folder: " + dist.string());

  std::vector<Entry> entries;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::error_code ec2;
    if (!it->is_regular_file(ec2)) continue;
    Entry e;
    e.file = it->path();
    e.size = it->file_size(ec2);
    if (ec2) return fail("cannot stat " + e.file.string() + ": " + ec2.message());
    e.key = "/" + fs::relative(e.file, root, ec2).generic_string();
    if (ec2) return fail("cannot relate " + e.file.string() + ": " + ec2.message());
    e.mime = mime_for(e.file);
    entries.push_back(std::move(e));
  }
  if (ec) return fail("cannot walk " + root.string() + ": " + ec.message());
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });

  const fs::path blob_dir = out_path.string() + ".blobs";
  fs::remove_all(blob_dir, ec);
  fs::create_directories(blob_dir, ec);
  if (ec) return fail("cannot create " + blob_dir.string() + ": " + ec.message());
  std::map<std::string, std::size_t> blob_of_content;
  struct Blob {
    fs::path file;
    std::size_t size;
  };
  std::vector<Blob> blobs;
  for (Entry& e : entries) {
    std::string content;
    if (!read_whole(e.file, content)) return fail("cannot read " + e.file.string());
    e.size = content.size();  // what was read, even if the file changed since the walk
    auto [it, fresh] = blob_of_content.try_emplace(std::move(content), blobs.size());
    e.blob = it->second;
    if (!fresh) continue;
    std::string packed;
    if (!compress(it->first, is_text(e.mime), packed))
      return fail("cannot compress " + e.file.string());
    const fs::path blob = blob_dir / (std::to_string(blobs.size()) + ".br");
    if (!write_whole(blob, packed)) return fail("cannot write " + blob.string());
    blobs.push_back({fs::absolute(blob), packed.size()});
  }

  std::ostringstream src;
  src << "// Generated by embed_assets from " << root.generic_string() << ". Do not edit.\n"
      << "#include \"config/assets.h\"\n\n";
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    std::string quoted;
    if (!asm_quoted(blobs[i].file.string(), quoted))
      return fail("unsupported character in path " + blobs[i].file.string());
    const std::string sym = "penmoor_" + fn + "_" + std::to_string(i);
    src << "__asm__(\".section .rodata\\n.balign 16\\n"
        << sym << ":\\n.incbin " << quoted << "\\n.previous\\n\");\n"
        << "extern \"C\" const unsigned char " << sym << "[];\n";
  }
  src << "\nnamespace penmoor {\nnamespace {\n";
  if (entries.empty()) {
    src << "}  // namespace\n\nstd::span<const Asset> " << fn << "() { return {}; }\n";
  } else {
    src << "const Asset kAssets[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string sym = "penmoor_" + fn + "_" + std::to_string(entries[i].blob);
      src << "    {" << cpp_literal(entries[i].key) << ", " << cpp_literal(entries[i].mime) << ", {"
          << sym << ", " << blobs[entries[i].blob].size << "u}, " << entries[i].size << "u},\n";
    }
    src << "};\n}  // namespace\n\nstd::span<const Asset> " << fn << "() { return kAssets; }\n";
  }
  src << "\n}  // namespace penmoor\n";

  // Written whole to a temporary first: an interrupted run leaves no half file.
  const fs::path tmp = out_path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << src.str();
    if (!out.flush()) return fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, out_path, ec);
  if (ec) return fail("cannot move " + tmp.string() + ": " + ec.message());
  return 0;
}
