#pragma once

// The folders the tests write into: C:\KDX, which they fill with stand-in children, and
// C:\kestrow-tests, their own folder for everything else. A folder is the tests' own when it
// carries their mark: they write only into a folder that they made and marked, and remove only
// such a folder. Neither is ever a junction or a symbolic link that the tests go through: they
// refuse one, naming it.

#include <string>

namespace tests {

inline constexpr wchar_t kChildFolder[] = L"C:\\KDX";
inline constexpr wchar_t kChildPath[] = L"C:\\KDX\\KDX.exe";
inline constexpr wchar_t kTestsFolder[] = L"C:\\kestrow-tests";
// In C:\KDX or C:\kestrow-tests: the tests made it, and may write into it and remove it.
inline constexpr wchar_t kMarkName[] = L"made-by-kestrow-tests.txt";

// A folder of the tests' own, C:\kestrow-tests\<name>.
std::wstring TestsFolder(const std::wstring& name);

// The mark's path in `folder`.
std::wstring MarkIn(const std::wstring& folder);
// Whether a folder is the tests' own: it carries their mark, and is no link (whose mark would be
// its target's).
bool CarriesTheMark(const std::wstring& folder);

// Why the tests do not go through a link at `path`, naming it; and the refusal, thrown where the
// path is one.
std::string RefusedLink(const std::wstring& path);
void RefuseLink(const std::wstring& path);

// Makes the child's folder (C:\KDX) the tests' own: creates it and marks it, or finds it marked
// already. Throws otherwise: a C:\KDX of somebody's, or a link, is never written into.
void MakeChildFolder(const std::wstring& folder = kChildFolder);
// Removes the tests' own child's folder, waiting a little for a program that still runs there;
// its mark goes last, so a folder that cannot be emptied is still known to be theirs. Says
// whether it is gone; a link is never emptied.
bool RemoveOwnChildFolder(const std::wstring& folder = kChildFolder);

// Makes C:\kestrow-tests afresh for a program, marked: what an earlier program left there goes,
// but the run's record of its installs. Throws where one is there without the mark, or is a link:
// it is never removed.
void MakeTestsFolderAfresh();

}  // namespace tests
