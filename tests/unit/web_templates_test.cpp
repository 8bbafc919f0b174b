// Loading the templates: a {{#url}} section that names no route stops the
// start, instead of failing every rendering of its page with a 500.
#include "web/app/templates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "temp_dir.h"
#include "web/app/routes.h"

namespace {

constexpr const char* BASE = "<title>{{#url}}index{{/url}}</title>{{>page}}";

// A template folder of base.html and one more template holding `text`.
void _write(const TempDir& folder, const std::string& name, const std::string& text) {
  std::ofstream(folder / "base.html") << BASE;
  std::ofstream(folder / name) << text;
}

TEST(TemplateRoutes, TheShippedTemplatesNameOnlyKnownRoutes) {
  const web::Templates templates(std::filesystem::path(VELMO_SOURCE_DIR) / "src/templates", "1.0", web::routes());
  EXPECT_NE(templates.fragment("_head.html", {}).find("href=\"/static/style.css\""), std::string::npos);
}

TEST(TemplateRoutes, EveryWellNamedSectionLoadsAndRenders) {
  const TempDir folder;
  _write(folder, "page.html",
         "<a href=\"{{#url}}game_view game_id={{id}}{{/url}}\">x</a>{{#url}}static\nfile=board.js{{/url}}");
  const web::Templates templates(folder.path(), "1.0", web::routes());
  web::Data values;
  values["id"] = "7";
  EXPECT_EQ(templates.page("page.html", values), "<title>/</title><a href=\"/game/7\">x</a>/static/board.js");
}

TEST(TemplateRoutes, AnUnknownRouteNameFailsAtLoadNamingTemplateAndRoute) {
  const struct {
    std::string file, text, named;
  } cases[] = {
      {"game.html", "<a href=\"{{#url}}gmae_view game_id={{id}}{{/url}}\">", "gmae_view"},  // a typo
      {"_panel.html", "{{#url}}Board_panel{{/url}}", "Board_panel"},  // a partial too; names are exact
      {"stats.html", "{{#url}}{{/url}}", ""},                         // no name at all
      {"index.html", "{{#url}}{{route}} game_id=1{{/url}}", ""},      // the name must be written out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TempDir folder;
    _write(folder, c.file, c.text);
    try {
      web::Templates templates(folder.path(), "1.0", web::routes());
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "template " + c.file + ": no route named \"" + c.named + "\"");
    }
  }
}

}  // namespace
