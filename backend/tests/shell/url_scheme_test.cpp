// Registering the URL scheme: the desktop entry and the user's mimeapps.list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell/url_scheme_linux.h"
#include "test_support.h"

namespace penmoor::shell {
namespace {

using penmoor::testing::read_all;
using penmoor::testing::TempDir;
using penmoor::testing::write_all;

// Each test expects the handler line for this key to be written as
// `x-scheme-handler/penmoor=penmoor-url-handler.desktop;`, with the trailing semicolon that ends
// the list of desktop ids.
constexpr const char* kMime = "x-scheme-handler/penmoor";
constexpr const char* kId = "penmoor-url-handler.desktop";

// The cases trace set_default_handler through every layout. Empty input gets a new [Default
// Applications] section. A file without that section gets it appended after one blank line. An
// existing section gets the key added at its end, before the blank line that precedes the next
// section. An old value for the key in that section is replaced where it stands. A missing final
// newline is supplied before the new line is added.
TEST(MimeApps, SetsTheDefaultAndKeepsEveryOtherLine) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"", "[Default Applications]\nx-scheme-handler/penmoor=penmoor-url-handler.desktop;\n"},
      {"[Added Associations]\nimage/png=v.desktop;\n",
       "[Added Associations]\nimage/png=v.desktop;\n\n[Default Applications]\n"
       "x-scheme-handler/penmoor=penmoor-url-handler.desktop;\n"},
      {"# c\n[Default Applications]\ntext/plain=e.desktop;\n\n[Added Associations]\na=b;\n",
       "# c\n[Default Applications]\ntext/plain=e.desktop;\n"
       "x-scheme-handler/penmoor=penmoor-url-handler.desktop;\n\n[Added Associations]\na=b;\n"},
      {"[Default Applications]\nx-scheme-handler/penmoor=old.desktop;\ntext/plain=e.desktop;\n",
       "[Default Applications]\nx-scheme-handler/penmoor=penmoor-url-handler.desktop;\n"
       "text/plain=e.desktop;\n"},
      // The same key elsewhere is another section's business.
      {"[Added Associations]\nx-scheme-handler/penmoor=other.desktop;\n[Default Applications]\n",
       "[Added Associations]\nx-scheme-handler/penmoor=other.desktop;\n[Default Applications]\n"
       "x-scheme-handler/penmoor=penmoor-url-handler.desktop;\n"},
      // No final newline in the user's file.
      {"[Default Applications]\ntext/plain=e.desktop;",
       "[Default Applications]\ntext/plain=e.desktop;\n"
       "x-scheme-handler/penmoor=penmoor-url-handler.desktop;\n"},
  };
  // Feeding the output back in must give the same text, so the function has to recognise its own
  // line and never append a second copy.
  for (const auto& c : cases) {
    EXPECT_EQ(set_default_handler(c.before, kMime, kId), c.after) << c.before;
    // Applying it again changes nothing.
    EXPECT_EQ(set_default_handler(c.after, kMime, kId), c.after) << c.after;
  }
}

// Both entries for the key are dropped or replaced. Whichever of the duplicates a reader would
// honour, no old handler survives.
TEST(MimeApps, ADuplicateKeyCannotKeepTheOldHandler) {
  std::string out = set_default_handler(
      "[Default Applications]\nx-scheme-handler/penmoor=a.desktop;\n"
      "x-scheme-handler/penmoor=b.desktop;\n",
      kMime, kId);
  EXPECT_EQ(out.find("a.desktop"), std::string::npos);
  EXPECT_EQ(out.find("b.desktop"), std::string::npos);
  EXPECT_NE(out.find("x-scheme-handler/penmoor=penmoor-url-handler.desktop;"), std::string::npos);
}

// A plain path only gains the ` %u` placeholder. A space forces double quotes. Inside quotes `$`
// is backslash-escaped, and that backslash is doubled again for the file, so the string holds two
// backslashes before `$`. `%` is doubled to `%%` and needs no quotes.
TEST(DesktopEntry, ExecQuotesReservedCharacters) {
  EXPECT_EQ(desktop_exec_line("/usr/bin/penmoor"), "/usr/bin/penmoor %u");
  EXPECT_EQ(desktop_exec_line("/opt/My Apps/penmoor"), "\"/opt/My Apps/penmoor\" %u");
  // $ is escaped for the quoted string, and the backslash once more for the file.
  EXPECT_EQ(desktop_exec_line("/opt/a$b/p"), "\"/opt/a\\\\$b/p\" %u");
  EXPECT_EQ(desktop_exec_line("/opt/100%/p"), "/opt/100%%/p %u");
}

// Lines are found with their surrounding newlines so the test holds wherever in the entry they
// appear. MimeType lists each scheme as `x-scheme-handler/<scheme>;`, and Exec is built like
// desktop_exec_line.
TEST(DesktopEntry, NamesEveryScheme) {
  std::string text = desktop_entry_text("Penmoor", "/usr/bin/penmoor", {"penmoor"});
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/penmoor;\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=/usr/bin/penmoor %u\n"), std::string::npos);
}

// The desktop entry goes to data_home/applications/<id>, byte for byte what desktop_entry_text
// gives. The existing mimeapps.list in config_home is merged by the same rules as
// set_default_handler, here by appending to its Default section.
TEST(RegisterUrlSchemes, WritesBothFilesIntoTheXdgFolders) {
  TempDir tmp;
  UrlSchemeTarget target{tmp.path() / "data", tmp.path() / "config"};
  write_all(target.config_home / "mimeapps.list",
            "[Default Applications]\ntext/plain=e.desktop;\n");
  Status st = register_url_schemes(target, kId, "Penmoor", "/usr/bin/penmoor", {"penmoor"});
  ASSERT_TRUE(st.ok()) << st.error().text;
  EXPECT_EQ(read_all(target.data_home / "applications" / kId),
            desktop_entry_text("Penmoor", "/usr/bin/penmoor", {"penmoor"}));
  EXPECT_EQ(read_all(target.config_home / "mimeapps.list"),
            "[Default Applications]\ntext/plain=e.desktop;\n"
            "x-scheme-handler/penmoor=penmoor-url-handler.desktop;\n");
}

// Both failures come back as a non-ok Status. In each, a regular file sits where a folder must be
// made or written into.
TEST(RegisterUrlSchemes, FailuresAreReturned) {
  TempDir tmp;
  write_all(tmp.path() / "file", "x");
  // The data home is a file: the applications folder cannot be made.
  Status st = register_url_schemes({tmp.path() / "file", tmp.path() / "config"}, kId, "Penmoor",
                                   "/usr/bin/penmoor", {"penmoor"});
  EXPECT_FALSE(st.ok());
  // The config home is a file: mimeapps.list cannot be written.
  st = register_url_schemes({tmp.path() / "data", tmp.path() / "file"}, kId, "Penmoor",
                            "/usr/bin/penmoor", {"penmoor"});
  EXPECT_FALSE(st.ok());
}

// The entry path is taken relative to the binary's folder, so usr/bin/penmoor leads to
// usr/share/applications/<name>. Only a regular file with exactly that name counts: another
// entry's file, a folder of that name, or a build-tree binary all give false.
TEST(InstalledDesktopEntry, OnlyAnInstalledProgramHasOneBesideIt) {
  const std::filesystem::path entry = "../share/applications/com.penmoornotes.app.desktop";
  struct Case {
    const char* name;
    const char* binary;        // relative to the temporary folder
    const char* entry_file;    // written there, or nullptr
    const char* entry_folder;  // made there as a folder, or nullptr
    bool installed;
  };
  const Case cases[] = {
      {"installed under a prefix", "usr/bin/penmoor",
       "usr/share/applications/com.penmoornotes.app.desktop", nullptr, true},
      {"run from a build folder", "build/backend/penmoor", nullptr, nullptr, false},
      {"another program's entry only", "usr/bin/penmoor", "usr/share/applications/other.desktop",
       nullptr, false},
      {"a folder by the entry's name", "usr/bin/penmoor", nullptr,
       "usr/share/applications/com.penmoornotes.app.desktop", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    write_all(tmp.path() / c.binary, "program");
    if (c.entry_file != nullptr) write_all(tmp.path() / c.entry_file, "[Desktop Entry]\n");
    if (c.entry_folder != nullptr) std::filesystem::create_directories(tmp.path() / c.entry_folder);
    EXPECT_EQ(has_installed_desktop_entry(tmp.path() / c.binary, entry), c.installed);
  }
  // An empty binary path has no folder to start from and gives false.
  EXPECT_FALSE(has_installed_desktop_entry("", entry));
}

TEST(RegisterUrlSchemes, XdgVariablesChooseTheFolders) {
  TempDir tmp;
  const char* old_data = getenv("XDG_DATA_HOME");
  const char* old_conf = getenv("XDG_CONFIG_HOME");
  // The old values are copied into strings because the pointers getenv returned may not stay valid
  // after setenv changes the environment.
  const std::string keep_data = old_data ? old_data : "", keep_conf = old_conf ? old_conf : "";
  setenv("XDG_DATA_HOME", (tmp.path() / "d").c_str(), 1);
  // Only absolute XDG values are used: the relative XDG_CONFIG_HOME is ignored and config_home
  // falls back to $HOME/.config.
  setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
  setenv("HOME", tmp.path().c_str(), 1);
  UrlSchemeTarget t = default_url_scheme_target();
  EXPECT_EQ(t.data_home, tmp.path() / "d");
  EXPECT_EQ(t.config_home, tmp.path() / ".config");
  // XDG variables are put back, or unset if they were absent, so later tests see the original
  // environment.
  if (old_data)
    setenv("XDG_DATA_HOME", keep_data.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  if (old_conf)
    setenv("XDG_CONFIG_HOME", keep_conf.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace penmoor::shell
