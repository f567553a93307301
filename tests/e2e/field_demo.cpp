// A password prompt on the real terminal, for the end-to-end check that what is typed into
// a hidden field never reaches the terminal: the main window with the hidden 8-cell field.
//
//   field_demo [--shown]
//
// --shown asks with the ordinary field instead, so that the test can show its check would
// see a typed character. When the field ends, the window closes, the window system ends and
// one line goes to standard output on the restored screen: the result and how many cells
// were not blank, never the text itself. When the main window cannot be opened the reason
// goes to standard error and the status is 1.

#include <cstdio>
#include <cstring>

#include "dialogue/text_field.h"
#include "screen/window_kit.h"
#include "support/demo_screen.h"

namespace {

constexpr int PasswordWidth = 8;

int countNonBlank(const char* text) {
  int count = 0;
  for (const char* c = text; *c != '\0'; ++c) count += *c != ' ' ? 1 : 0;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const bool shown = argc == 2 && std::strcmp(argv[1], "--shown") == 0;
  if (argc > 2 || (argc == 2 && !shown)) {
    std::fprintf(stderr, "usage: field_demo [--shown]\n");
    return 2;
  }

  const e2e::DemoScreen demo("field_demo");

  char password[PasswordWidth + 1] = "";
  auto* const ask = shown ? wn_gtext : wn_ghidden;
  const int result =
      ask(2, nullptr, 0, demo.window(), 12, 24, "Enter Password  ", demo.scheme().fieldAttr, ' ',
          PasswordWidth, password, "Enter Password (Maximum 8 Characters)", "");
  const int typed = countNonBlank(password);
  std::memset(password, 0, sizeof password);

  wn_close(demo.window());
  wn_shutdown();
  std::printf("\nfield ended with %d, %d characters", result, typed);
  return 0;
}
