// What the shipped 32-bit Kestrow.exe declares to Windows, read from the file itself: this test
// is a 64-bit program and loads the exe as data. Wine treats every process as per-monitor DPI
// aware whatever its manifest says, so the DPI awareness is checked here, in the declaration.

#include <windows.h>

#include <initguid.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "forms/handles.h"
#include "tests/support/beside_tests.h"

namespace {

// The tests check what the shipped executables declare by loading them as data and taking
// resources out by type, name and this language. A manifest's bytes go through ParseXml, which
// flattens them into a list of elements that Find searches by path, while icon images are reached
// through the ids in their group directory. Version details come from the version API, which opens
// the file by its path and not through the loaded module. The fixture's tests share one module,
// loaded before the first of them and freed after the last; the health check's test loads its own.
constexpr WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

const std::wstring& ReleaseExe() {
  static const std::wstring exe = tests::BesideTests(tests::kShippedExe);
  return exe;
}

class ReleaseExeTest : public ::testing::Test {
 protected:
  // Runs once, before the first SetUp. The data flags map the file without running its code or
  // loading its imports, which is how a 64-bit process can open a 32-bit exe.
  static void SetUpTestSuite() {
    exe_ = new forms::UniqueModule(LoadLibraryExW(
        ReleaseExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  }
  static void TearDownTestSuite() { delete exe_; }
  // A fatal failure here keeps GoogleTest from running the test body, so Resource can count on a
  // loaded module.
  void SetUp() override { ASSERT_TRUE(*exe_) << "cannot load the release exe as data"; }

  // A resource's bytes in U.S. English, or nothing when there is none.
  static std::string Resource(const wchar_t* type, const wchar_t* name) {
    const HMODULE module = exe_->get();
    const HRSRC found = FindResourceExW(module, type, name, kUsEnglish);
    if (found == nullptr)
      return {};
    // LockResource returns a pointer into the mapped module, valid only while that stays loaded
    // and needing no unlock. The bytes are copied out with their explicit size, since binary
    // resources contain zeros.
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return std::string(data, SizeofResource(module, found));
  }

  static forms::UniqueModule* exe_;
};
forms::UniqueModule* ReleaseExeTest::exe_ = nullptr;

// Siblings of the same name have the same path, so a path need not be unique: each supportedOS is
// an element of its own.
struct XmlElement {
  std::wstring path;  // local names from the root, joined by "/"
  std::wstring namespaceUri;
  // Keyed by local name without prefix; of two that differ only in prefix, the later would stay.
  std::map<std::wstring, std::wstring> attributes;
  std::wstring text;
};

// Reads XML with Windows' own parser, XmlLite, into its elements in document order.
std::vector<XmlElement> ParseXml(const std::string& bytes) {
  using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
  // Declared first and so destroyed last: the library has to stay loaded until the reader, whose
  // code is in it, has been released.
  const forms::UniqueModule xmllite(LoadLibraryW(L"xmllite.dll"));
  // The step through void (*)() keeps compilers from warning about a cast between unlike function
  // types.
  const auto createReader = reinterpret_cast<CreateXmlReaderFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(xmllite.get(), "CreateXmlReader")));
  std::vector<XmlElement> elements;
  if (createReader == nullptr) {
    ADD_FAILURE() << "no XmlLite";
    return elements;
  }
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                      static_cast<UINT>(bytes.size()));
  IXmlReader* reader = nullptr;
  createReader(IID_IXmlReader, reinterpret_cast<void**>(&reader), nullptr);
  reader->SetInput(stream);

  std::vector<std::wstring> open;  // the path to the element being read
  // Runs parallel to open, pushed and popped with it. It holds indexes and not pointers, because a
  // push_back on elements may move them all.
  std::vector<std::size_t> openIndex;
  XmlNodeType node;
  // Read returns S_FALSE at the end and an error code on malformed XML. Either ends the loop,
  // leaving the elements read so far.
  while (reader->Read(&node) == S_OK) {
    const wchar_t* value = nullptr;
    if (node == XmlNodeType_Element) {
      const wchar_t* name = nullptr;
      const wchar_t* uri = nullptr;
      reader->GetLocalName(&name, nullptr);
      reader->GetNamespaceUri(&uri, nullptr);
      // Asked while the reader still stands on the element, before the loop below moves it to the
      // attributes. The name and uri pointers last only until such a move, so they too are copied
      // first.
      const bool empty = reader->IsEmptyElement();
      XmlElement element;
      open.push_back(name);
      for (const auto& part : open)
        element.path += (element.path.empty() ? L"" : L"/") + part;
      element.namespaceUri = uri;
      for (HRESULT more = reader->MoveToFirstAttribute(); more == S_OK;
           more = reader->MoveToNextAttribute()) {
        const wchar_t* attribute = nullptr;
        reader->GetLocalName(&attribute, nullptr);
        reader->GetValue(&value, nullptr);
        element.attributes[attribute] = value;
      }
      // Added at its start tag, before its children, so the root is elements[0]. Its text is
      // filled in later through the index.
      elements.push_back(element);
      openIndex.push_back(elements.size() - 1);
      // An element written as <a/> gets no end node, so it is closed here; left open, its next
      // sibling would be given a path beneath it.
      if (empty)
        open.pop_back(), openIndex.pop_back();
    } else if (node == XmlNodeType_EndElement) {
      open.pop_back();
      openIndex.pop_back();
    } else if (node == XmlNodeType_Text && !openIndex.empty()) {
      reader->GetValue(&value, nullptr);
      // Text goes to the innermost open element, and is appended because a comment or a child can
      // split it: a<!-- -->b arrives as two nodes and gives "ab".
      elements[openIndex.back()].text += value;
    }
  }
  reader->Release();
  stream->Release();
  return elements;
}

// Returns the first match in document order, or null. The pointer is into the caller's vector and
// lasts only as long as that is neither changed nor destroyed.
const XmlElement* Find(const std::vector<XmlElement>& elements, const std::wstring& path) {
  for (const auto& element : elements)
    if (element.path == path)
      return &element;
  return nullptr;
}

TEST_F(ReleaseExeTest, ManifestAsksForNoElevationCommonControlsSixAndPerMonitorDpi) {
  // Windows takes a program's own manifest from the resource with id 1.
  const std::string manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  const auto elements = ParseXml(manifest);
  ASSERT_FALSE(elements.empty());

  EXPECT_EQ(elements[0].path, L"assembly");
  EXPECT_EQ(elements[0].namespaceUri, L"urn:schemas-microsoft-com:asm.v1");
  // at() throws when the attribute is missing, which GoogleTest reports as a failure of this test.
  EXPECT_EQ(elements[0].attributes.at(L"manifestVersion"), L"1.0");

  const auto* settings = Find(elements, L"assembly/application/windowsSettings");
  ASSERT_NE(settings, nullptr);
  // Paths hold local names only, so a right name in a wrong namespace would pass Find; the
  // namespace needs its own check.
  EXPECT_EQ(settings->namespaceUri, L"urn:schemas-microsoft-com:asm.v3");
  const auto* dpiAware = Find(elements, L"assembly/application/windowsSettings/dpiAware");
  ASSERT_NE(dpiAware, nullptr);
  EXPECT_EQ(dpiAware->namespaceUri, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings");
  // Per-monitor awareness from Windows 8.1 on; earlier versions take the same value as system DPI
  // awareness.
  EXPECT_EQ(dpiAware->text, L"True/PM");

  const auto* controls = Find(elements, L"assembly/dependency/dependentAssembly/assemblyIdentity");
  ASSERT_NE(controls, nullptr);
  // The whole map is compared, so an extra attribute fails as a missing one does. Without this
  // dependency Windows gives the process the older, unthemed common controls.
  EXPECT_EQ(controls->attributes, (std::map<std::wstring, std::wstring>{
                                      {L"type", L"win32"},
                                      {L"name", L"Microsoft.Windows.Common-Controls"},
                                      {L"version", L"6.0.0.0"},
                                      {L"publicKeyToken", L"6595b64144ccf1df"},
                                      {L"language", L"*"},
                                      {L"processorArchitecture", L"*"},
                                  }));

  const auto* level =
      Find(elements, L"assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->attributes.at(L"level"), L"asInvoker");
  EXPECT_EQ(level->attributes.at(L"uiAccess"), L"false");

  std::set<std::wstring> supported;
  for (const auto& element : elements)
    if (element.path == L"assembly/compatibility/application/supportedOS")
      supported.insert(element.attributes.at(L"Id"));
  // Compared as a set: order and repeats don't matter, but a missing or an additional system
  // fails.
  EXPECT_EQ(supported, (std::set<std::wstring>{
                           L"{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
                           L"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
                           L"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
                           L"{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
                           L"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10
                       }));
}

TEST_F(ReleaseExeTest, VersionInformationNamesKestrowOneZeroZeroZero) {
  ASSERT_FALSE(Resource(RT_VERSION, MAKEINTRESOURCEW(1)).empty());
  // The size is 0 when the file has no version information or cannot be read, and the empty block
  // then ends the test.
  std::string block(GetFileVersionInfoSizeW(ReleaseExe().c_str(), nullptr), '\0');
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(
      GetFileVersionInfoW(ReleaseExe().c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
  // The pointers returned lead into block, which must therefore not be resized or destroyed while
  // they are in use.
  const auto query = [&](const wchar_t* path) -> std::pair<void*, UINT> {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path, &value, &length))
      return {nullptr, 0};
    return {value, length};
  };

  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(query(L"\\").first);
  ASSERT_NE(fixed, nullptr);
  // Major version in the high word, minor in the low: 0x00010000 is 1.0, and the zero LS half adds
  // .0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileSubtype, 0u);

  const auto text = [&](const wchar_t* name) {
    // The table's name is language and code page in hexadecimal: 0409 is U.S. English and 04E4 is
    // 1252, the pair that Translation must name below.
    const auto [value, length] =
        query((std::wstring(L"\\StringFileInfo\\040904E4\\") + name).c_str());
    return value == nullptr ? std::wstring(L"(none)") : std::wstring(static_cast<wchar_t*>(value));
  };
  EXPECT_EQ(text(L"FileDescription"), L"Kestrow");
  EXPECT_EQ(text(L"FileVersion"), L"1.0.0.0");
  EXPECT_EQ(text(L"ProductName"), L"Kestrow");
  EXPECT_EQ(text(L"ProductVersion"), L"1.0.0.0");
  const std::wstring programId = text(L"ProgramID");
  EXPECT_TRUE(programId.ends_with(L".Kestrow")) << programId;
  // Two dots mean at least three parts: "a.b.Kestrow" passes, "b.Kestrow" does not.
  EXPECT_GE(std::count(programId.begin(), programId.end(), L'.'), 2) << programId;

  const auto [translation, length] = query(L"\\VarFileInfo\\Translation");
  // Four bytes are exactly one language and code page pair. A missing value has length 0, so this
  // also guards the reads below.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(static_cast<const WORD*>(translation)[0], 0x0409);
  EXPECT_EQ(static_cast<const WORD*>(translation)[1], 1252);
}

TEST_F(ReleaseExeTest, MainIconHoldsFiveImagesOf32BitsTheLargestAsPng) {
#pragma pack(push, 2)
  // Packed to 2 bytes, an entry takes 14, as in the resource; default alignment would pad it to 16
  // and misplace every entry after the first.
  struct GroupEntry {
    BYTE width, height, colorCount, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
  };
#pragma pack(pop)
  const std::string group = Resource(RT_GROUP_ICON, L"MAINICON");
  ASSERT_GE(group.size(), 6u);
  // The group starts with three WORDs, the last of which, at offset 4, is the count.
  const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
  ASSERT_EQ(count, 5);
  // For five entries 6 + 5 * 14 = 76 bytes, which keeps the loop's reads within the resource.
  ASSERT_EQ(group.size(), 6 + count * sizeof(GroupEntry));

  std::set<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const auto& entry =
        *reinterpret_cast<const GroupEntry*>(group.data() + 6 + i * sizeof(GroupEntry));
    // A BYTE cannot hold 256, so the format writes that width as 0.
    const int size = entry.width == 0 ? 256 : entry.width;
    SCOPED_TRACE(size);
    sizes.insert(size);
    EXPECT_EQ(entry.bitCount, 32);
    const std::string image = Resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    // A missing image comes back empty and stops here, before its header is read.
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
    if (size == 256) {
      EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    } else {
      const auto& header = *reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
      EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
      // Only the width is compared: in an icon, biHeight counts the colour and mask rows together,
      // 64 for a 32-pixel image.
      EXPECT_EQ(header.biWidth, size);
      EXPECT_EQ(header.biBitCount, 32);
    }
  }
  // With exactly five entries, five distinct sizes also mean that none occurs twice.
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256}));
}

// The health check beside it reads the screen in physical pixels, as Kestrow shows it, asks for no
// elevation, and carries Kestrow's version.
TEST(ReleaseCheckExeTest, ManifestAsksForNoElevationAndPerMonitorDpiAndTheVersionIsKestrows) {
  const std::wstring check = tests::BesideTests(tests::kShippedCheck);
  const forms::UniqueModule image(LoadLibraryExW(
      check.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_TRUE(image) << "cannot load the shipped KestrowCheck.exe as data";
  const HRSRC found = FindResourceExW(image.get(), RT_MANIFEST, MAKEINTRESOURCEW(1), kUsEnglish);
  ASSERT_NE(found, nullptr);
  const auto elements =
      ParseXml(std::string(static_cast<const char*>(LockResource(LoadResource(image.get(), found))),
                           SizeofResource(image.get(), found)));
  const auto* dpiAware = Find(elements, L"assembly/application/windowsSettings/dpiAware");
  // Find returns null on an empty list too, so this also catches a manifest that could not be
  // parsed.
  ASSERT_NE(dpiAware, nullptr);
  EXPECT_EQ(dpiAware->text, L"True/PM");
  const auto* level =
      Find(elements, L"assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->attributes.at(L"level"), L"asInvoker");
  EXPECT_EQ(level->attributes.at(L"uiAccess"), L"false");

  std::string block(GetFileVersionInfoSizeW(check.c_str(), nullptr), '\0');
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(
      GetFileVersionInfoW(check.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
  const auto text = [&](const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    return VerQueryValueW(block.data(),
                          (std::wstring(L"\\StringFileInfo\\040904E4\\") + name).c_str(), &value,
                          &length)
               ? std::wstring(static_cast<wchar_t*>(value))
               : std::wstring(L"(none)");
  };
  EXPECT_EQ(text(L"ProductName"), L"Kestrow");
  EXPECT_EQ(text(L"ProductVersion"), L"1.0.0.0");
  EXPECT_EQ(text(L"FileVersion"), L"1.0.0.0");
}

TEST_F(ReleaseExeTest, CarriesTheWindowsDescription) {
  const std::string description = Resource(RT_RCDATA, L"THALVANE");
  // Searched as plain bytes, so the description must be stored as text; a missing resource gives
  // an empty string and fails here too.
  EXPECT_NE(description.find("form THalvane"), std::string::npos);
}

}  // namespace
