// The app's own URL scheme ("app://localhost/..."): the embedded page's
// files from the asset table, and the pieces of large answers held in the
// answer store (paths under AnswerStore::kPathPrefix; each piece is served
// once). An unknown path answers 404 "Not Found".
//
// Main thread only. Assets below kInlineAssetBytes are decompressed on the
// spot; larger ones on a worker and answered back on the main loop, so the
// loop never stalls on a photo. The asset table, the answer store and the
// workers must outlive every web context the scheme is registered on.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <memory>

#include "config/assets.h"
#include "shell/answer_store.h"

namespace penmoor::shell {

inline constexpr const char* kAssetScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";
inline constexpr std::size_t kInlineAssetBytes = 1 << 20;

class AssetScheme {
 public:
  using Spawn = std::function<void(std::function<void()> task)>;

  AssetScheme(const AssetTable& assets, std::shared_ptr<AnswerStore> answers, Spawn spawn)
      : assets_(assets), answers_(std::move(answers)), spawn_(std::move(spawn)) {}
  AssetScheme(const AssetScheme&) = delete;
  AssetScheme& operator=(const AssetScheme&) = delete;

  // Serves the scheme in `context`, registered as secure and CORS-enabled
  // (module scripts and fetches of the page need both).
  void register_on(WebKitWebContext* context);

 private:
  static void on_request(WebKitURISchemeRequest* req, gpointer self);

  const AssetTable& assets_;
  std::shared_ptr<AnswerStore> answers_;
  Spawn spawn_;
};

}  // namespace penmoor::shell
