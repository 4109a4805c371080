/*
 * Answers WebKit's requests for the app's scheme from the embedded asset table. Registration hands
 * WebKit a small Served record, which comes back as the user data of each request; serve looks the
 * path up and decompresses the asset, and finish builds the response. Errors take the same way
 * out, so a 404 or 500 carries the policy and the other headers too.
 */
#include "pemrik_desktop/window/app_scheme.hpp"

#include "pemrik_desktop/window/decompress.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace pemrik_desktop::window {

namespace {

// Borrowed pointers: deleting a Served frees neither the table nor the policy.
struct Served {
  const AssetTable* table;
  const std::string* policy;
};

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string body, const char* mime,
            const std::string& policy) {
  // Read before the move below empties `body`.
  const auto size = static_cast<gint64>(body.size());
  auto* held = new std::string(std::move(body));
  // The stream reads the bytes in place; they are freed with it.
  GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, held);
  // The stream takes its own reference to the bytes, so dropping ours leaves the stream to keep
  // them alive.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, mime);
  // The headers replace what the response knew, its type included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes ownership of the headers, so they are not unreferenced here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* served = static_cast<const Served*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const Asset* asset = nullptr;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed && g_strcmp0(g_uri_get_host(parsed), "app") == 0 && path) asset = find_asset(*served->table, path);
  if (parsed) g_uri_unref(parsed);
  if (!asset) {
    finish(request, 404, "Not Found", {}, "text/plain", *served->policy);
    return;
  }
  auto bytes = decompress(*asset);
  if (!bytes) {
    std::fprintf(stderr, "pemrik: %s\n", bytes.error().c_str());
    finish(request, 500, "Internal Server Error", {}, "text/plain", *served->policy);
    return;
  }
  // A string_view need not end in a NUL byte, and finish needs a C string.
  const std::string mime(asset->mime);
  finish(request, 200, "OK", std::move(*bytes), mime.c_str(), *served->policy);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable& table, const std::string& policy) {
  auto* served = new Served{&table, &policy};
  // WebKit keeps `served` for later requests and frees it through the destroy callback.
  webkit_web_context_register_uri_scheme(context, kScheme, serve, served,
                                         [](gpointer data) { delete static_cast<Served*>(data); });
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kScheme);
}

}  // namespace pemrik_desktop::window
