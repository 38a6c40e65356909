/*
 * Serves the app scheme's requests for the web view. Each request's path is unescaped and then
 * matched, first against the answer store's prefix and then against the embedded asset table.
 * Every reply is finished with a response whose body is a GBytes; that GBytes frees its owner (a
 * heap string or an AnswerPiece) when WebKit lets go of it. Assets below kInlineAssetBytes are
 * decompressed in the request callback. Larger ones are decompressed on a spawned task, and the
 * request is kept alive by an extra reference until a task posted back to the main loop answers
 * it.
 */
#include "shell/asset_scheme_gtk.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "shell/main_loop_gtk.h"

namespace penmoor::shell {

namespace {

// Takes over the caller's reference to gbytes. The memory stream holds a reference of its own, so
// the unref below drops only the caller's share, and the body lives as long as the response needs
// it.
void respond_bytes(WebKitURISchemeRequest* req, int status, const char* mime, GBytes* gbytes) {
  const auto size = static_cast<gint64>(g_bytes_get_size(gbytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  g_bytes_unref(gbytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp, mime);
  // Setting headers replaces them all: the type must be in the map too, or
  // fetch sees none and strict MIME checks refuse modules and style sheets.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Content-Length carries the same size given to the response, so for a 3-byte "abc" body both
  // report 3.
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
}

// Ownership of the string moves into the GBytes. Its free function deletes the string when the
// last reference goes, so the body bytes are handed to WebKit without a copy.
void respond(WebKitURISchemeRequest* req, int status, const char* mime,
             std::unique_ptr<std::string> body) {
  std::string* owned = body.release();
  respond_bytes(req, status, mime,
                g_bytes_new_with_free_func(
                    owned->data(), owned->size(),
                    [](gpointer b) { delete static_cast<std::string*>(b); }, owned));
}

// The GBytes spans only this piece's window of the shared body, starting at offset and running for
// size bytes. The heap AnswerPiece keeps the body alive until WebKit drops the bytes.
void respond_piece(WebKitURISchemeRequest* req, AnswerPiece piece) {
  auto* held = new AnswerPiece(std::move(piece));
  respond_bytes(req, 200, "application/octet-stream",
                g_bytes_new_with_free_func(
                    held->body->data() + held->offset, held->size,
                    [](gpointer p) {
                      // The web view lets go of the bytes on the main loop.
                      // Handing tens of megabytes back to the system takes
                      // a while there, so the last piece leaves that to a
                      // thread of its own.
                      std::shared_ptr<const std::string> body =
                          std::move(static_cast<AnswerPiece*>(p)->body);
                      delete static_cast<AnswerPiece*>(p);
                      // Other pieces still sharing the body keep it. Only the holder of the last
                      // reference hands it to a detached thread to be freed, so with three pieces
                      // of one answer, the first two frees do nothing here.
                      if (body.use_count() != 1) return;
                      try {
                        std::thread([b = std::move(body)]() mutable { b.reset(); }).detach();
                      } catch (const std::system_error&) {
                        // No thread to be had: freed here after all.
                      }
                    },
                    held));
}

void serve_asset(WebKitURISchemeRequest* req, const Asset& asset, Result<std::string> bytes) {
  const bool found = bytes.ok();
  if (!found && !asset.path.empty()) std::fprintf(stderr, "%s\n", bytes.error().text.c_str());
  respond(
      req, found ? 200 : 404, found ? asset.mime.data() : "text/plain",
      std::make_unique<std::string>(found ? std::move(bytes).value() : std::string("Not Found")));
}

}  // namespace

void AssetScheme::register_on(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_request, this, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(sec, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kAssetScheme);
}

void AssetScheme::on_request(WebKitURISchemeRequest* req, gpointer p) {
  auto* self = static_cast<AssetScheme*>(p);
  gchar* decoded = g_uri_unescape_string(webkit_uri_scheme_request_get_path(req), nullptr);
  std::string path = decoded != nullptr ? decoded : "";
  g_free(decoded);
  // An empty path or a bare "/" serves the page's index.html.
  if (path.empty() || path == "/") path = "/index.html";
  // rfind at position 0 is a prefix test. take hands the piece over, so a second request for the
  // same name finds nothing and gets 404.
  if (path.rfind(AnswerStore::kPathPrefix, 0) == 0) {
    auto piece =
        self->answers_->take(std::string_view(path).substr(AnswerStore::kPathPrefix.size()));
    if (!piece) return respond(req, 404, "text/plain", std::make_unique<std::string>("Not Found"));
    return respond_piece(req, std::move(*piece));
  }
  const Asset* asset = self->assets_.find(path);
  if (asset == nullptr) {
    static const Asset kNotFound{"", "text/plain", {}, 0};
    return serve_asset(req, kNotFound, make_error("Not Found"));
  }
  // The smaller asset is decompressed and answered within this callback.
  if (asset->size < kInlineAssetBytes) return serve_asset(req, *asset, decompress_asset(*asset));
  // The extra reference keeps the request alive while a worker decompresses; the posted main-loop
  // task answers it and then drops the reference. The asset pointer stays usable because the table
  // must outlive the scheme.
  g_object_ref(req);
  self->spawn_([req, asset] {
    // Held in a shared_ptr so the main-loop task can move the result into serve_asset.
    auto bytes = std::make_shared<Result<std::string>>(decompress_asset(*asset));
    post_to_main([req, asset, bytes] {
      serve_asset(req, *asset, std::move(*bytes));
      g_object_unref(req);
    });
  });
}

}  // namespace penmoor::shell
