#include "config/app_context.h"

namespace penmoor {

AppContext build_context() {
  AppContext ctx;
  ctx.identifier = "com.penmoornotes.app";
  ctx.product_name = "penmoor";
  ctx.version = "2.0.0";

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Penmoor";
  main.width = 1000.0;
  main.height = 700.0;
  main.min_width = 850.0;
  main.min_height = 300.0;
  main.devtools = true;
  ctx.windows.push_back(std::move(main));

  ctx.deep_link_schemes = {"penmoor"};
  ctx.assets = AssetTable(generated_assets());
  return ctx;
}

}  // namespace penmoor
