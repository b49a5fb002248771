// Scopelet: the command line; the main window comes with the charts.
#include <iostream>
#include <string>
#include <vector>

#include "app/cmd_line.h"

int main(int argc, char** argv) {
  using namespace zy;
  const std::vector<std::string> args(argv + 1, argv + argc);
  TCmdLine cmd;
  std::string error;
  if (!ParseCmdLine(args, cmd, error)) {
    std::cerr << "scopelet: " << error << "\nTry 'scopelet --help'.\n";
    return ExitBadArgs;
  }
  if (cmd.mode != cmView) return RunHeadless(cmd, std::cout, std::cerr);
  std::cout << "Scopelet: the libraries are built, but the viewer window is not there yet; "
               "'scopelet --info FILE' shows a file's properties.\n";
  return ExitOk;
}
