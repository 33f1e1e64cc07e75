#include "kept_folder.h"

#include <stdexcept>

#include "files.h"
#include "forms/exceptions.h"
#include "forms/handles.h"
#include "own_folders.h"

namespace tests {

std::optional<KeptFolder::Identity> KeptFolder::IdentityOf(const std::wstring& folder) {
  const forms::UniqueHandle opened(CreateFileW(
      folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!opened || !GetFileInformationByHandle(opened.get(), &information))
    return std::nullopt;
  return Identity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                  information.nFileIndexLow};
}

KeptFolder KeptFolder::Keep(const std::wstring& folder, const std::wstring& kept) {
  RefuseLink(folder);
  RefuseLink(kept);
  KeptFolder keeping;
  if (Exists(folder) && !CarriesTheMark(folder)) {
    // Somebody's, perhaps a kiosk's real program: kept aside, whole, until the end.
    if (Exists(kept))
      throw std::runtime_error(
          forms::WideToUtf8(folder) + " is there and so is " + forms::WideToUtf8(kept) +
          ", which an earlier run of the tests that was cut short kept aside: put the right one "
          "back as " +
          forms::WideToUtf8(folder) + " and remove the other, then run the tests again.");
    keeping.identity_ = IdentityOf(folder);
    DWORD error = ERROR_SUCCESS;
    if (!Retried([&] { return MoveFileExW(folder.c_str(), kept.c_str(), 0) != FALSE; }, error))
      throw std::runtime_error(
          forms::WideToUtf8(folder) +
          " is there and cannot be moved aside for the tests' own stand-ins: " + ErrorText(error) +
          ". Is its program running? End it, or move " + forms::WideToUtf8(folder) + " away.");
  } else {
    if (Exists(folder))
      RemoveOwnChildFolder(folder);  // from a run that was cut short
    if (!Exists(kept))
      return keeping;
    // Kept aside by an earlier run that was cut short before it could put it back.
    keeping.identity_ = IdentityOf(kept);
  }
  keeping.folder_ = folder;
  keeping.kept_ = kept;
  return keeping;
}

std::optional<std::string> KeptFolder::PutBack() {
  if (!Holds())
    return std::nullopt;
  const std::string folder = forms::WideToUtf8(folder_), kept = forms::WideToUtf8(kept_);
  const std::string whose = ", which holds the " + folder + " that was there before the tests";
  if (IsLink(kept_) || IsLink(folder_))
    return RefusedLink(IsLink(kept_) ? kept_ : folder_);
  if (!Exists(kept_)) {
    if (Exists(folder_) && IdentityOf(folder_) == identity_)
      return std::nullopt;  // put back already
    return kept + whose +
           ", is gone: something removed or moved it while the tests ran. Look for "
           "it, and put it back as " +
           folder + ".";
  }
  if (Exists(folder_))
    return kept + " is still there" + whose + ", and so is a " + folder +
           " that the tests did not make: put the right one back as " + folder + " by hand.";
  DWORD error = ERROR_SUCCESS;
  if (!Retried([&] { return MoveFileExW(kept_.c_str(), folder_.c_str(), 0) != FALSE; }, error))
    return kept + " is still there (" + ErrorText(error) + ")" + whose +
           ", which could not be put back. Put it back as " + folder + " by hand.";
  if (IdentityOf(folder_) != identity_)
    return folder + ", put back from " + kept +
           ", is not the folder the tests kept aside: something replaced it while they ran. Look "
           "at what it holds.";
  kept_.clear();
  return std::nullopt;
}

}  // namespace tests
