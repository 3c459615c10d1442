#pragma once
// The screen width that decides the main window's layout: wider than 1023 pixels, the side panel
// shows user, company and period and the side-bar tree takes the place of the mirrored menus; up
// to 1023 pixels the side panel is hidden and the status bar carries that information.

// The primary screen's width, or the width a test has set.
int ScreenWidth();
// True up to 1023 pixels.
bool IsNarrowScreen();
// Fixes the width for tests; 0 goes back to the real screen.
void SetScreenWidthForTests(int width);
