// The runner's sample's bed_facts.exe: the bed's facts as they are found without starting the exe
// under test, which the sample does not drive.

#include <windows.h>

#include <cstdio>
#include <string>

#include "forms/handles.h"
#include "tests/support/facts.h"
#include "tests/support/platform.h"

int main() {
  try {
    const std::wstring file = tests::EnvironmentVariable(L"KESTROW_BED_FACTS");
    const std::string text = tests::FindFactsHere().Text();
    const forms::UniqueHandle out(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!out ||
        !WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      std::fprintf(stderr, "cannot write the facts\n");
      return 1;
    }
    std::printf("%s", text.c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "The bed's facts could not be found: %s\n", error.what());
    return 1;
  }
}
