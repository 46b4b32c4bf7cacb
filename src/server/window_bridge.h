// The worker's side of the window: what it hands to a frontend (status figures, captions,
// the window's settings, the language files) and the window requests that change the
// server's texts or log switches. Every function runs on the worker thread, or on the
// window thread before the worker starts or inside a Synchronize step.
#pragma once

#include <string>
#include <vector>

#include "core/frontend.h"

namespace velkor {

class Server;
class Messages;
struct Settings;

// The status bars' texts and the tray's figures, from the counters of this moment.
WindowStatus MakeWindowStatus(Server& s);
// Runs the window's timer routine when the frontend leaves it to the worker.
void RunWindowTimer(Server& s);

// A command addressed to the console user, split for the window.
ConsoleCommand MakeConsoleCommand(int code, const std::string& payload);

// Every caption of the window from the message table.
WindowTexts MakeWindowTexts(const Messages& messages);

// The window's part of the configuration, and back (only what the window changes).
WindowSettings MakeWindowSettings(const Settings& settings);
void StoreWindowSettings(const WindowSettings& window, Settings& settings);

// The "*.lng" files of the program directory that name their language and carry comments,
// sorted by name.
std::vector<LanguageChoice> ListLanguages(const std::string& programDir);

// The first-run step of the configuration: the frontend's setup form writes Version, Ports,
// ReportHost and [Console] User into `config`; without a form, a complete file of defaults.
void RunFirstRunSetup(Server& s);
// The language chooser of the first start; the chosen name or empty.
std::string ChooseFirstLanguage(Server& s);

// WindowRequest::kShowLanguages, kSetLanguage and kSetLogSwitches.
void ShowLanguageChooser(Server& s);
void SwitchLanguage(Server& s, const std::string& name);
void SetLogSwitches(Server& s, const std::string& text);

}  // namespace velkor
