// What a run of the tests does to the folders it finds and makes: it removes a link, never what the
// link points to; it never goes through a link, nor writes into, or removes, a folder it did not
// make; and a folder it kept aside comes back as the same folder, or the run says it did not.

#include <windows.h>

#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "differences.h"
#include "facts.h"
#include "files.h"
#include "forms/exceptions.h"
#include "forms/handles.h"
#include "kept_folder.h"
#include "own_folders.h"
#include "platform.h"

namespace {

using tests::Exists;
using tests::FolderEntry;
using tests::ObservedIf;

bool WriteFileText(const std::wstring& path, const std::string& text) {
  const forms::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file &&
         WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// A junction at `link` (an empty folder made here) to the folder `target`, as Windows' mklink /J
// makes one: a mount point reparse point, laid out as the documented REPARSE_DATA_BUFFER is.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr))
    return false;
  const forms::UniqueHandle folder(
      CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder)
    return false;
  const std::wstring substitute = L"\\??\\" + target;
  std::vector<wchar_t> names(substitute.begin(), substitute.end());
  names.push_back(L'\0');
  names.insert(names.end(), target.begin(), target.end());
  names.push_back(L'\0');
  const auto bytesOf = [](std::size_t characters) {
    return static_cast<USHORT>(characters * sizeof(wchar_t));
  };
  const USHORT namesBytes = bytesOf(names.size());
  // The tag, the data's length and a reserved word; then the mount point's four name fields.
  const USHORT fields[] = {0, bytesOf(substitute.size()), bytesOf(substitute.size() + 1),
                           bytesOf(target.size())};
  std::vector<BYTE> buffer(sizeof(DWORD) + 2 * sizeof(USHORT) + sizeof fields + namesBytes);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  const USHORT dataLength = static_cast<USHORT>(sizeof fields + namesBytes), reserved = 0;
  BYTE* at = buffer.data();
  for (const auto& [bytes, size] : {std::pair<const void*, std::size_t>{&tag, sizeof tag},
                                    {&dataLength, sizeof dataLength},
                                    {&reserved, sizeof reserved},
                                    {fields, sizeof fields},
                                    {names.data(), namesBytes}}) {
    std::memcpy(at, bytes, size);
    at += size;
  }
  DWORD returned = 0;
  return DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                         static_cast<DWORD>(buffer.size()), nullptr, 0, &returned,
                         nullptr) != FALSE;
}

struct LinkRow {
  const char* name;
  bool toFolder;
  bool symbolic;  // a symbolic link, which needs a right that only an elevated user has
};
constexpr LinkRow kLinkRows[] = {
    {"Junction", true, false},
    {"FolderSymbolicLink", true, true},
    {"FileSymbolicLink", false, true},
};

void PrintTo(const LinkRow& row, std::ostream* out) {
  *out << row.name;
}

// Cases that make folders of their own in C:\kestrow-tests, and take them away again, so that the
// next case of a program that runs them all finds none.
class WithFoldersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const FolderEntry& entry : tests::FolderEntries(tests::kTestsFolder))
      if (entry.isFolder)
        tests::RemoveTree(tests::TestsFolder(entry.name));
  }
};

class RemovingALinkTest : public WithFoldersTest, public ::testing::WithParamInterface<LinkRow> {};
INSTANTIATE_TEST_SUITE_P(Links, RemovingALinkTest, ::testing::ValuesIn(kLinkRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RemovingALinkTest, RemovesTheLinkItselfAndLeavesWhatItPointsTo) {
  const LinkRow& row = GetParam();
  if (row.symbolic) {
    SKIP_IF(tests::NotElevated, ObservedIf(!tests::UnderWine() && !tests::Facts().elevated,
                                           "a symbolic link needs the right to make one"));
  }
  const std::wstring target = tests::TestsFolder(L"pointed-to");
  const std::wstring kept = target + L"\\kept.txt";
  const std::wstring removed = tests::TestsFolder(L"removed");
  const std::wstring link = removed + L"\\link";
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  ASSERT_TRUE(WriteFileText(kept, "kept\r\n"));
  ASSERT_TRUE(CreateDirectoryW(removed.c_str(), nullptr));
  const bool made = !row.symbolic ? MakeJunction(link, target)
                                  : CreateSymbolicLinkW(
                                        link.c_str(), row.toFolder ? target.c_str() : kept.c_str(),
                                        row.toFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) != FALSE;
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(link.c_str());
  const bool isLink =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  SKIP_IF(tests::WineMakesNoLinks,
          ObservedIf(tests::UnderWine() && !isLink,
                     made ? "the link is not there" : "error " + std::to_string(error)));
  ASSERT_TRUE(made) << "error " << error;
  ASSERT_TRUE(isLink);

  EXPECT_TRUE(tests::RemoveTree(removed));
  EXPECT_FALSE(Exists(removed));
  EXPECT_EQ(tests::FileBytes(kept), "kept\r\n");
}

// The guard's folders in C:\kestrow-tests, in place of C:\KDX and C:\KDX.kept-by-kestrow-tests,
// which hold the run's own.
class GuardedFolderTest : public WithFoldersTest {
 protected:
  const std::wstring folder_ = tests::TestsFolder(L"KDX");
  const std::wstring kept_ = tests::TestsFolder(L"KDX.kept");
  const std::wstring theirs_ = L"\\their notes.txt";

  // Somebody's folder, with a file of theirs in it.
  void MakeSomebodys(const std::wstring& at, bool marked = false) {
    ASSERT_TRUE(CreateDirectoryW(at.c_str(), nullptr));
    ASSERT_TRUE(WriteFileText(at + theirs_, "theirs\r\n"));
    if (marked) {
      ASSERT_TRUE(WriteFileText(at + L"\\" + tests::kMarkName, ""));
    }
  }
};

struct LinkedRow {
  const char* name;
  bool keptIsTheLink;
};
void PrintTo(const LinkedRow& row, std::ostream* out) {
  *out << row.name;
}
class GuardedLinkTest : public GuardedFolderTest,
                        public ::testing::WithParamInterface<LinkedRow> {};
INSTANTIATE_TEST_SUITE_P(Links, GuardedLinkTest,
                         ::testing::Values(LinkedRow{"ChildFolder", false},
                                           LinkedRow{"KeptFolder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A junction where the child's folder or the kept one would be, to a folder the tests marked: the
// run refuses it, naming it, and nothing in what it points to is read as theirs, written or
// removed.
TEST_P(GuardedLinkTest, AJunctionInTheGuardedPlaceIsRefusedByNameAndWhatItPointsToStays) {
  const std::wstring target = tests::TestsFolder(L"pointed-to");
  MakeSomebodys(target, true);
  const std::wstring link = GetParam().keptIsTheLink ? kept_ : folder_;
  const bool made = MakeJunction(link, target);
  const DWORD error = GetLastError();
  SKIP_IF(tests::WineMakesNoLinks,
          ObservedIf(tests::UnderWine() && !tests::IsLink(link),
                     made ? "the link is not there" : "error " + std::to_string(error)));
  ASSERT_TRUE(made) << "error " << error;

  try {
    tests::KeptFolder::Keep(folder_, kept_);
    ADD_FAILURE() << "the run took a junction for a folder";
  } catch (const std::runtime_error& refusal) {
    EXPECT_NE(std::string(refusal.what()).find(forms::WideToUtf8(link)), std::string::npos)
        << refusal.what();
  }
  if (!GetParam().keptIsTheLink) {
    EXPECT_FALSE(tests::CarriesTheMark(folder_));
    EXPECT_THROW(tests::MakeChildFolder(folder_), std::runtime_error);
    EXPECT_FALSE(tests::RemoveOwnChildFolder(folder_));
  }
  EXPECT_EQ(tests::FileBytes(target + theirs_), "theirs\r\n");
  EXPECT_TRUE(Exists(target + L"\\" + tests::kMarkName));
}

struct KeptRow {
  const char* name;
  void (*whileTheTestsRan)(const std::wstring& kept);
  bool named;  // the put back fails, naming the folder it could not put back whole
};
void PrintTo(const KeptRow& row, std::ostream* out) {
  *out << row.name;
}
const KeptRow kKeptRows[] = {
    {"LeftAlone", [](const std::wstring&) {}, false},
    {"RemovedWhileTheTestsRan", [](const std::wstring& kept) { tests::RemoveTree(kept); }, true},
    {"ReplacedWhileTheTestsRan",
     // A new folder made while the old one still stands: a file system may give a removed
     // folder's number to the next one made (ext4 under Wine does).
     [](const std::wstring& kept) {
       MoveFileExW(kept.c_str(), (kept + L".old").c_str(), 0);
       CreateDirectoryW(kept.c_str(), nullptr);
       tests::RemoveTree(kept + L".old");
     },
     true},
};
class KeptFolderTest : public GuardedFolderTest, public ::testing::WithParamInterface<KeptRow> {};
INSTANTIATE_TEST_SUITE_P(Kept, KeptFolderTest, ::testing::ValuesIn(kKeptRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(KeptFolderTest, SomebodysFolderComesBackAsTheSameFolderOrThePutBackSaysWhichDidNot) {
  MakeSomebodys(folder_);
  tests::KeptFolder keeping = tests::KeptFolder::Keep(folder_, kept_);
  ASSERT_TRUE(keeping.Holds());
  ASSERT_FALSE(Exists(folder_));
  ASSERT_EQ(tests::FileBytes(kept_ + theirs_), "theirs\r\n");

  GetParam().whileTheTestsRan(kept_);
  const auto problem = keeping.PutBack();
  if (!GetParam().named) {
    EXPECT_EQ(problem, std::nullopt);
    EXPECT_EQ(tests::FileBytes(folder_ + theirs_), "theirs\r\n");
    EXPECT_FALSE(Exists(kept_));
    return;
  }
  ASSERT_TRUE(problem) << "the put back says nothing";
  EXPECT_NE(problem->find(forms::WideToUtf8(kept_)), std::string::npos) << *problem;
}

class MachineTest : public ::testing::Test {};

TEST_F(MachineTest, ACKdxThatTheTestsDidNotMakeIsNeverWrittenInto) {
  // The run moved any C:\KDX aside as it began; this one stands for one made while it ran.
  ASSERT_TRUE(!Exists(tests::kChildFolder) || tests::RemoveOwnChildFolder());
  const std::wstring somebodys = std::wstring(tests::kChildFolder) + L"\\somebodys.txt";
  ASSERT_TRUE(CreateDirectoryW(tests::kChildFolder, nullptr));
  ASSERT_TRUE(WriteFileText(somebodys, "somebody's\r\n"));

  EXPECT_THROW(tests::MakeChildFolder(), std::runtime_error);
  EXPECT_FALSE(tests::CarriesTheMark(tests::kChildFolder));
  EXPECT_EQ(tests::FileBytes(somebodys), "somebody's\r\n");

  DeleteFileW(somebodys.c_str());
  RemoveDirectoryW(tests::kChildFolder);
}

TEST_F(MachineTest, ACKestrowTestsThatTheyDidNotMakeIsNeverRemoved) {
  const std::wstring mark = std::wstring(tests::kTestsFolder) + L"\\" + tests::kMarkName;
  const std::wstring somebodys = tests::TestsFolder(L"somebodys.txt");
  ASSERT_TRUE(WriteFileText(somebodys, "somebody's\r\n"));
  ASSERT_TRUE(DeleteFileW(mark.c_str()));

  EXPECT_THROW(tests::MakeTestsFolderAfresh(), std::runtime_error);
  EXPECT_EQ(tests::FileBytes(somebodys), "somebody's\r\n");

  // The tests' own again, made afresh for the cases after this one.
  ASSERT_TRUE(DeleteFileW(somebodys.c_str()));
  ASSERT_TRUE(WriteFileText(mark, ""));
  EXPECT_NO_THROW(tests::MakeTestsFolderAfresh());
  EXPECT_FALSE(Exists(somebodys));
}

}  // namespace
