// The script injected at document start into the top frame of the app's own
// page, before any of the page's scripts: it defines window.__PENMOOR__.
#pragma once

namespace penmoor::shell {

// Message handler names the script posts to.
inline constexpr const char* kInvokeHandler = "penmoor";
inline constexpr const char* kReadyHandler = "penmoorReady";

// The form the page asks read_tree's answer in to have its tree columns
// (db/tree_columns.h), fetched and decoded off the page's main thread.
inline constexpr const char* kTreeColumnsForm = "tree-columns";

extern const char* const kPageApiScript;

// Injected after it when the opener handles links: the clicks that open a
// link in the system's handler instead of the page.
extern const char* const kOpenerLinkScript;

}  // namespace penmoor::shell
