#pragma once

// Somebody's C:\KDX, kept aside for the time of a run: the tests fill C:\KDX with stand-in
// children, so a C:\KDX that is there when a run begins, perhaps a kiosk's real program, is moved
// aside whole and put back at the run's end as the same folder, or the run says it was not.

#include <windows.h>

#include <optional>
#include <string>

namespace tests {

// Where C:\KDX is kept while a run holds the machine.
inline constexpr wchar_t kKeptChildFolder[] = L"C:\\KDX.kept-by-kestrow-tests";

// A folder (C:\KDX) kept aside whole under another name (C:\KDX.kept-by-kestrow-tests), and put
// back at its end as the same folder.
class KeptFolder {
 public:
  // Nothing kept: there was nothing to keep.
  KeptFolder() = default;
  // Keeps `folder` aside at `kept` where it is there and not the tests' own, or takes over the
  // kept folder that a run cut short left there; removes the tests' own `folder` that such a run
  // left. Throws, naming the folder, where it cannot: a link, a folder whose program runs, or
  // both there at once.
  static KeptFolder Keep(const std::wstring& folder, const std::wstring& kept);

  bool Holds() const { return !kept_.empty(); }
  // Puts it back where it was, and checks that the folder there now is the one kept aside; what
  // went wrong, naming the folders, or nothing.
  std::optional<std::string> PutBack();

 private:
  // A folder's identity on its volume, which a move within the volume keeps.
  struct Identity {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const Identity&) const = default;
  };
  static std::optional<Identity> IdentityOf(const std::wstring& folder);

  std::wstring folder_, kept_;
  std::optional<Identity> identity_;
};

}  // namespace tests
