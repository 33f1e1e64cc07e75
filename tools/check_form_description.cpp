// Build step: reads the launcher window's description as the exe will, so that a description
// the exe could not read fails the build instead of the program.

#include <fstream>
#include <iostream>
#include <sstream>

#include "forms/form_description.h"
#include "src/launcher_window_published.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: check_form_description FILE\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << argv[1] << ": cannot be opened\n";
    return 1;
  }
  std::ostringstream text;
  text << file.rdbuf();
  try {
    forms::ReadFormDescription(text.str(), launcher::kHalvaneClass);
  } catch (const forms::FormDescriptionError& error) {
    std::cerr << argv[1] << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
