// The "Database Login" window: a fixed modal dialog that asks for a user
// name and a password, drawn with the window toolkit.
//
// Layout (client area 273 x 147, centred on the primary screen): a sunken
// panel with "Database:" and the database name, an etched line, "&User Name:"
// with a text box and "&Password:" with a box that shows '*' for every
// character; below the panel "&OK" (Enter) and "Cancel" (Escape). The
// letter after '&' is underlined and, with Alt, moves the focus there or
// presses the button. The password box has the focus, except that the
// user-name box gets it when the user name is empty.
//
// Everything here runs on the main thread only, and only after
// DisplayAvailable() (platform/display.h) said yes: the toolkit ends the
// process when it cannot open its display.
#pragma once

#include <string>
#include <vector>

namespace corvanta::platform {

// Shows the window with databaseName, userName and password filled in, and
// runs its own event loop until "OK", "Cancel", Escape or the window's close
// button. Each box takes at most maxLength characters. True on OK, with the
// boxes' texts in userName and password; false otherwise, both left as they
// were.
bool RunLoginWindow(const std::string& databaseName, std::string& userName, std::string& password, int maxLength);

// The window as it stands once it is on the screen, for checking its layout.
// Coordinates are pixels; x and y of the window are those of its client area.
struct LoginWindowLayout {
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
  int screenX = 0, screenY = 0, screenWidth = 0, screenHeight = 0;  // the screen it is centred on
  std::vector<std::string> captions;  // every text shown, top to bottom, then left to right
  int panelClientWidth = 0;           // width inside the sunken panel's border
  int databaseNameLeft = 0;           // relative to the panel's client area
  int databaseNameWidth = 0;          // after the show handler narrowed it
  std::string passwordShown;          // what the password box displays
  std::string focused;                // caption of the box with the focus, empty for none
};

// Builds and shows the window as RunLoginWindow does (the show handler
// included), reads its layout, and closes it again without waiting for input.
LoginWindowLayout InspectLoginWindow(const std::string& databaseName, const std::string& userName,
                                     const std::string& password, int maxLength);

}  // namespace corvanta::platform
