/*
 * Makes, recognises and empties the folders that the tests write into, with a small file inside
 * each as the proof that it is theirs. CarriesTheMark is the check the rest depends on: a folder
 * that already exists is accepted or emptied only after it says yes. The functions that make a
 * folder throw when they cannot have it, while RemoveOwnChildFolder answers false and leaves the
 * caller to decide.
 */
#include "own_folders.h"

#include <windows.h>

#include <stdexcept>

#include "files.h"
#include "forms/exceptions.h"
#include "forms/handles.h"
#include "installs.h"

namespace tests {

namespace {

bool WriteMark(const std::wstring& folder) {
  const forms::UniqueHandle mark(CreateFileW(MarkIn(folder).c_str(), GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!mark)
    return false;
  constexpr char kText[] = "Made by Kestrow's tests, which remove this folder when they end.\r\n";
  DWORD written = 0;
  return WriteFile(mark.get(), kText, sizeof kText - 1, &written, nullptr) != FALSE;
}

}  // namespace

std::wstring TestsFolder(const std::wstring& name) {
  return std::wstring(kTestsFolder) + L"\\" + name;
}

std::wstring MarkIn(const std::wstring& folder) {
  return folder + L"\\" + kMarkName;
}

bool CarriesTheMark(const std::wstring& folder) {
  if (IsLink(folder))
    return false;
  // Only the file's presence counts, not its text, so an empty mark will do. A missing folder and
  // a directory with the mark's name both give false.
  const DWORD attributes = GetFileAttributesW(MarkIn(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string RefusedLink(const std::wstring& path) {
  return forms::WideToUtf8(path) +
         " is a junction or a symbolic link: the tests never go through one, since what they "
         "would write or remove there is somewhere else. Take it away, or put a folder there, and "
         "run them again.";
}

void RefuseLink(const std::wstring& path) {
  if (IsLink(path))
    throw std::runtime_error(RefusedLink(path));
}

void MakeChildFolder(const std::wstring& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) {
    if (!WriteMark(folder)) {
      // Read before RemoveDirectoryW, which may replace it. The folder is taken away again
      // because, left without a mark, it would be refused as somebody else's by the next call.
      const DWORD error = GetLastError();
      RemoveDirectoryW(folder.c_str());
      throw std::runtime_error("cannot mark " + forms::WideToUtf8(folder) +
                               " as the tests' own: " + ErrorText(error));
    }
    return;
  }
  const DWORD error = GetLastError();
  // A plain file of this name gives the same error; it can hold no mark, so it is refused below.
  if (error != ERROR_ALREADY_EXISTS)
    throw std::runtime_error("cannot make " + forms::WideToUtf8(folder) +
                             " for the stand-in children: " + ErrorText(error));
  // CarriesTheMark is false for a link too, so checking for one first gives the message that fits.
  RefuseLink(folder);
  if (!CarriesTheMark(folder))
    throw std::runtime_error(
        forms::WideToUtf8(folder) +
        " is there and is not the tests' own: the run moved any there aside when it began, so "
        "something else made this one while the tests ran. They leave it as it is.");
}

bool RemoveOwnChildFolder(const std::wstring& folder) {
  if (!CarriesTheMark(folder))
    return false;
  const std::wstring mark = MarkIn(folder);
  DWORD error = ERROR_SUCCESS;
  if (!Retried(
          [&] {
            if (RemoveContents(folder, {mark}))
              return true;
            SetLastError(ERROR_SHARING_VIOLATION);  // a program of the tests still runs there
            return false;
          },
          error))
    return false;
  // RemoveDirectoryW takes only an empty folder, so the mark has to go just before it. If the
  // folder still stays, the mark is written again, or a later call would no longer know it as the
  // tests' own.
  DeleteFileW(mark.c_str());
  if (RemoveDirectoryW(folder.c_str()))
    return true;
  WriteMark(folder);  // still the tests' own
  return false;
}

void MakeTestsFolderAfresh() {
  RefuseLink(kTestsFolder);
  if (Exists(kTestsFolder)) {
    if (!CarriesTheMark(kTestsFolder))
      throw std::runtime_error(
          "C:\\kestrow-tests is there and was not made by the tests, which would fill it and "
          "remove it: move it away, then run them again.");
    // The mark is not among what is spared here; the write below puts it back, and also marks a
    // folder that was just created.
    RemoveContents(kTestsFolder, {kInstallRecord});
  } else if (!CreateDirectoryW(kTestsFolder, nullptr)) {
    throw std::runtime_error("cannot make C:\\kestrow-tests: " + ErrorText(GetLastError()));
  }
  if (!WriteMark(kTestsFolder))
    throw std::runtime_error("cannot mark C:\\kestrow-tests: " + ErrorText(GetLastError()));
}

}  // namespace tests
