// Scopelet: the viewer's window, or one of the command-line modes for scripts.
#include <iostream>
#include <string>
#include <vector>

#include "app/cmd_line.h"
#include "app/main_form.h"
#include "app/settings.h"
#include "app/zy_app.h"
#include "draw/d2d_fact.h"

namespace {

using namespace zy;

int RunWithApp(int argc, char** argv, const TCmdLine& cmd) {
  int rc = ExitOk;
  {
    TZyApplication app(argc, argv);
    TZyApplication::setApplicationName(QString::fromStdU16String(AppTitle));
    if (cmd.mode == cmExport) {
      rc = RunHeadless(cmd, std::cout, std::cerr);
    } else {
      std::vector<std::u16string> args;
      if (!cmd.file.empty()) args.push_back(cmd.file);
      if (cmd.align) args.push_back(u"-align");
      TForm1 form(args);
      KeepSettings(form);
      if (cmd.rate > 0) form.SetRawRate(cmd.rate);
      if (cmd.whole) form.SetWholeMode(true, false);
      form.show();
      rc = TZyApplication::exec();
    }
    // The drawing factories go before the application they draw for.
    TFactory::Shutdown();
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  TCmdLine cmd;
  std::string error;
  if (!ParseCmdLine(args, cmd, error)) {
    std::cerr << "scopelet: " << error << "\nTry 'scopelet --help'.\n";
    return ExitBadArgs;
  }
  // Samples are saved without a display; pictures need one, if only offscreen.
  if (cmd.mode == cmView || (cmd.mode == cmExport && cmd.page != epSamples)) {
    // The export draws without a display.
    if (cmd.mode == cmExport) qputenv("QT_QPA_PLATFORM", "offscreen");
    return RunWithApp(argc, argv, cmd);
  }
  return RunHeadless(cmd, std::cout, std::cerr);
}
