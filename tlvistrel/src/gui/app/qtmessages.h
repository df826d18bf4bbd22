// Qt's own messages (its platform plug-in, its style sheet parser, missing
// plug-ins, ...) go to the program log: debug to Debug, info to Info, warning
// to Warning, critical and fatal to Error (a fatal one is flushed before Qt
// ends the process), each as "qt: <text>" in module App.
#pragma once

#include <string>
#include <vector>

void qtmessages_install();
void qtmessages_uninstall();

// While one lives, the texts of the Qt messages also collect here (main
// thread), so a caller can tell that an operation of Qt complained.
struct qtmessages_capture {
  qtmessages_capture();
  ~qtmessages_capture();
  qtmessages_capture(const qtmessages_capture&) = delete;
  qtmessages_capture& operator=(const qtmessages_capture&) = delete;
  std::vector<std::string> texts;
};
