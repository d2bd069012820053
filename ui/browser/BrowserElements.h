#pragma once

// The browser controls as layout elements: after RegisterBrowserElements a
// layout may hold <Browser>, <ReaderBrowser>, <PageBrowser> and
// <LibraryBrowser> elements (names matched ignoring case).

namespace lumvel {

// Registers the four element names with the layout builder; calling it again
// does no harm.
void RegisterBrowserElements();

}  // namespace lumvel
