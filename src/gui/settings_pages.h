// The settings dialog's pages as data: for every control its kind, caption, the setting it
// edits (section and key of `config`), where that setting lives, how the value is shown
// (factor and range) and when the control is visible. The dialog (settings_dialog.h) builds
// its pages, loads and applies them from these rows alone; only the few actions of buttons
// are code of their own.
//
// Values are in the file's own form (settings in memory as SaveConfig writes them, MinShareSize
// in MiB); a number field shows the value divided by its factor (a whole-number division) and
// stores what it shows multiplied by it.
#pragma once

#include <cstdint>
#include <vector>

namespace velkor::gui::settings {

enum class Kind : uint8_t {
  kText,       // a one-line text field
  kNumber,     // a whole number within [min, max]; 0, 0 is no bound
  kCheck,      // a check box
  kRadio,      // a radio button; the buttons of one key are one group
  kPortList,   // the drop-down list of the ports to report (ReportPort)
  kSpeedList,  // the drop-down list of the link speed names (the console user's speed)
  kColour,     // a colour with its numbered button that opens the colour dialog
  kMemo,       // a text of several lines
  kNote,       // a fixed explanation
  kValue,      // a line showing what the server runs with (the handle in use)
  kLink,       // a link label
  kButton,     // a button with an action
  kGroup,      // the following rows are in a group box with this caption ...
  kGroupEnd,   // ... up to here
  kColumns,    // the following rows are laid out in `columns` columns ...
  kColumnsEnd, // ... up to here
};

// Where a control's value lives.
enum class Target : uint8_t {
  kNone,           // nothing (notes, groups, buttons)
  kMemory,         // the running server's setting
  kFile,           // `config` itself: read from it and written into it at once
  kFileAndMemory,  // read from `config`; written into it and stored in memory
  kAnnouncements,  // the 64 announcement lines
  kMotd,           // the file "motd"
  kAutostart,      // the desktop's autostart entry
  kTray,           // the main window's tray icon
  kConsoleSpeed,   // the console user's link speed (command 700)
  kHandleInUse,    // the network handle the server runs with
};

enum Flag : uint16_t {
  kInverted = 1,          // a check box ticked while the setting is off
  kLowerCase = 2,         // stored lower-cased
  kTrimmed = 4,           // read and stored without surrounding blanks
  kNoBlanks = 8,          // every blank typed becomes "_" at once
  kDefaultChoice = 16,    // the radio button ticked when the value matches no button
  kConsoleName = 32,      // must be a valid name of the console user
  kExtensions = 64,       // an extension list: applying it rebuilds the extension sets
};

enum class Action : uint8_t {
  kNone,
  kNapigatorPassword,
  kDagstaPassword,
  kNapigatorDisconnect,
  kDagstaDisconnect,
  kLevelDefaults,
  kColourDefaults,
  kDagstaPage,  // opens the Dagsta service's registration page
};

struct Field {
  const char* name = "";
  Kind kind = Kind::kNote;
  const char* caption = "";
  const char* section = "";
  const char* key = "";
  Target target = Target::kNone;
  int64_t min = 0, max = 0;
  int64_t factor = 1;
  uint16_t flags = 0;
  const char* file_default = "";  // a file key's value when `config` lacks it ...
  const char* default_from = nullptr;  // ... or that of this key of its section, when present
  const char* shown_while = nullptr;  // the check box or radio button the row depends on
  bool shown_while_off = false;       // visible while that box is not ticked
  int32_t choice = 0;                 // a radio button's value
  int columns = 0;                    // kColumns
  Action action = Action::kNone;
  const char* hint = "";              // tool tip

  // Modifiers, so the tables read as one line per control.
  Field& Factor(int64_t f) { factor = f; return *this; }
  Field& Invert() { flags |= kInverted; return *this; }
  Field& Lower() { flags |= kLowerCase; return *this; }
  Field& Trim() { flags |= kTrimmed; return *this; }
  Field& NoBlanks() { flags |= kNoBlanks; return *this; }
  Field& Flags(uint16_t f) { flags |= f; return *this; }
  Field& File(const char* def) { target = Target::kFile; file_default = def; return *this; }
  Field& FileAndMemory(const char* def) { target = Target::kFileAndMemory; file_default = def; return *this; }
  Field& DefaultFrom(const char* other) { default_from = other; return *this; }
  Field& To(Target t) { target = t; return *this; }
  Field& While(const char* box) { shown_while = box; return *this; }
  Field& WhileOff(const char* box) { shown_while = box; shown_while_off = true; return *this; }
  Field& Hint(const char* h) { hint = h; return *this; }
};

struct Page {
  const char* name;         // "sh_users"
  const char* item_key;     // the tree item's text, [Settings] of the message table
  const char* heading_key;  // the header band's text
  bool save_page;           // its values take effect at the next start
  bool child;               // a child of the last root item before it
  std::vector<Field> fields;
};

// The 29 pages in the order of the tree.
const std::vector<Page>& Pages();

// The colour fields' keys in the order of their numbered buttons (1 to 24).
const std::vector<const char*>& ColourKeys();

}  // namespace velkor::gui::settings
