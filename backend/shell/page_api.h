// The script injected at document start into the top frame of the app's own
// page, before any of the page's scripts: it defines window.__PENMOOR__.
#pragma once

namespace penmoor::shell {

// Message handler names the script posts to.
inline constexpr const char* kInvokeHandler = "penmoor";
inline constexpr const char* kReadyHandler = "penmoorReady";

extern const char* const kPageApiScript;

// Injected after it when the opener handles links: the clicks that open a
// link in the system's handler instead of the page.
extern const char* const kOpenerLinkScript;

}  // namespace penmoor::shell
