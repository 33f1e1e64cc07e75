// KestrowCheck's checks, over what Windows returns: a healthy kiosk as Windows describes it, and
// each situation as one change to it, with the findings it must give; the program's headers and
// manifest as its bytes say them; and the reports, the JSON read back by a parser.

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "check/checks.h"
#include "check/image.h"
#include "check/report.h"

namespace check {
namespace {

// ---- A program's bytes ----

constexpr std::uint16_t kPe32 = 0x10B, kPe32Plus = 0x20B;
constexpr std::uint16_t kProgram = IMAGE_FILE_EXECUTABLE_IMAGE;

void Put(std::string& bytes, std::size_t at, std::uint32_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// The headers of a PE image as a linker writes them, at 0x80 after an MS-DOS stub.
std::string Image(std::uint16_t machine, std::uint16_t magic, std::uint16_t subsystem,
                  std::uint16_t characteristics = kProgram) {
  std::string bytes(0x400, '\0');
  bytes.replace(0, 2, "MZ");
  Put(bytes, 0x3C, 0x80, 4);
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  Put(bytes, 0x84, machine, 2);
  Put(bytes, 0x84 + 16, magic == kPe32Plus ? 240 : 224, 2);  // SizeOfOptionalHeader
  Put(bytes, 0x84 + 18, characteristics, 2);
  Put(bytes, 0x98, magic, 2);
  Put(bytes, 0x98 + 68, subsystem, 2);
  return bytes;
}

struct HeadersRow {
  const char* name;
  std::string bytes;
  ImageKind kind;
  std::uint16_t machine;
};

TEST(CheckImageTest, HeadersTellAProgramFromWhatWindowsWouldRefuse) {
  std::string shortHeader = Image(IMAGE_FILE_MACHINE_AMD64, kPe32Plus, 2);
  shortHeader.resize(0x98 + 40);
  std::string newExecutable(0x100, '\0');
  newExecutable.replace(0, 2, "MZ");
  Put(newExecutable, 0x3C, 0x80, 4);
  newExecutable.replace(0x80, 2, "NE");
  std::string pastTheEnd = "MZ" + std::string(0x3E, '\0');
  Put(pastTheEnd, 0x3C, 0x7FFFFFF0, 4);
  const HeadersRow rows[] = {
      {"empty", "", ImageKind::Empty, 0},
      {"text", "This is no program.\r\n", ImageKind::NotAProgram, 0},
      {"MZ alone", "MZ", ImageKind::NotWindows32, 0},
      {"16-bit", newExecutable, ImageKind::NotWindows32, 0},
      {"header past the end", pastTheEnd, ImageKind::NotWindows32, 0},
      {"header cut short", shortHeader, ImageKind::NotWindows32, 0},
      {"unknown magic", Image(IMAGE_FILE_MACHINE_AMD64, 0x107, 2), ImageKind::NotWindows32, 0},
      {"x64 GUI", Image(IMAGE_FILE_MACHINE_AMD64, kPe32Plus, 2), ImageKind::Program,
       IMAGE_FILE_MACHINE_AMD64},
      {"x86 console", Image(IMAGE_FILE_MACHINE_I386, kPe32, 3), ImageKind::Program,
       IMAGE_FILE_MACHINE_I386},
      {"ARM64", Image(IMAGE_FILE_MACHINE_ARM64, kPe32Plus, 2), ImageKind::Program,
       IMAGE_FILE_MACHINE_ARM64},
      {"DLL", Image(IMAGE_FILE_MACHINE_AMD64, kPe32Plus, 2, kProgram | IMAGE_FILE_DLL),
       ImageKind::Library, IMAGE_FILE_MACHINE_AMD64},
      {"object not executable", Image(IMAGE_FILE_MACHINE_AMD64, kPe32Plus, 2, 0),
       ImageKind::Library, IMAGE_FILE_MACHINE_AMD64},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ImageHeaders headers = ReadImageHeaders(row.bytes);
    EXPECT_EQ(headers.kind, row.kind);
    EXPECT_EQ(headers.machine, row.machine);
  }
  const ImageHeaders console = ReadImageHeaders(Image(IMAGE_FILE_MACHINE_I386, kPe32, 3));
  EXPECT_FALSE(console.pe32Plus);
  EXPECT_EQ(console.subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

std::string Manifest(const std::string& privileges) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
         "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>" +
         privileges + "</requestedPrivileges></security></trustInfo></assembly>\n";
}

std::string Utf16LittleEndian(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii)
    bytes += std::string{c, '\0'};
  return bytes;
}

TEST(CheckImageTest, TheManifestsLevelIsReadAsWindowsReadsIt) {
  const struct {
    const char* name;
    std::string manifest;
    ExecutionLevel level;
    bool uiAccess;
  } rows[] = {
      {"no element", Manifest(""), ExecutionLevel::AsInvoker, false},
      {"asInvoker", Manifest("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
       ExecutionLevel::AsInvoker, false},
      {"requireAdministrator, in single quotes",
       Manifest("<requestedExecutionLevel uiAccess='false' level='requireAdministrator'/>"),
       ExecutionLevel::RequireAdministrator, false},
      {"a prefix", Manifest("<v3:requestedExecutionLevel level=\"highestAvailable\"/>"),
       ExecutionLevel::HighestAvailable, false},
      // As Visual Studio's template has it: the choices in a comment, then the one in force.
      {"comments",
       Manifest("<!-- <requestedExecutionLevel level=\"requireAdministrator\" /> -->\n"
                "<requestedExecutionLevel level=\"asInvoker\" />"),
       ExecutionLevel::AsInvoker, false},
      {"uiAccess", Manifest("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"true\"/>"),
       ExecutionLevel::AsInvoker, true},
      {"UTF-16",
       Utf16LittleEndian(Manifest("<requestedExecutionLevel level=\"requireAdministrator\"/>")),
       ExecutionLevel::RequireAdministrator, false},
      {"unknown level", Manifest("<requestedExecutionLevel level=\"asAdmin\"/>"),
       ExecutionLevel::Unknown, false},
      {"a longer name is another element",
       Manifest("<requestedExecutionLevelX level=\"requireAdministrator\"/>"),
       ExecutionLevel::AsInvoker, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const RequestedPrivileges privileges = ReadRequestedPrivileges(row.manifest);
    EXPECT_EQ(privileges.level, row.level);
    EXPECT_EQ(privileges.uiAccess, row.uiAccess);
  }
}

// ---- The checks ----

constexpr std::uint64_t kSecond = 10'000'000;
constexpr std::uint64_t kNow = 134'000'000'000'000'000ull;
constexpr wchar_t kInstalledExe[] = L"C:\\Program Files (x86)\\Kestrow\\Kestrow.exe";
const HRESULT kNoSignature = TRUST_E_NOSIGNATURE;

ProcessSeen Process(std::uint32_t pid, std::uint32_t parent, const wchar_t* name,
                    const wchar_t* image, std::uint64_t secondsAgo) {
  return {pid, parent, name, 1, std::wstring(image), kNow - secondsAgo * kSecond};
}

SignatureSeen Signature(HRESULT result, HRESULT lastError = 0, const wchar_t* signer = L"") {
  return {static_cast<std::int32_t>(result), static_cast<std::int32_t>(lastError), signer, L""};
}

// A healthy kiosk, as Windows describes it: Kestrow, installed with Autostart, for an hour, its
// child for most of it, a 64-bit GUI program that asks for nothing, on 64-bit Windows.
Seen Healthy() {
  Seen seen;
  seen.session = 1;
  seen.now = kNow;
  seen.processes = {Process(100, 4, L"Kestrow.exe", kInstalledExe, 3600),
                    Process(200, 100, L"KDX.exe", L"C:\\KDX\\KDX.exe", 3500)};
  seen.examinedKestrow = 100;
  seen.window = {WindowAnswer::Answered, 0, {L"1920", L"1080", L"C:\\KDX\\KDX.exe"}, {}};
  seen.sizes = SizeWatch{seen.window.fields, seen.window.fields, {1920, 1080}, {1920, 1080}, 0};
  seen.program.folder = {PathKind::Folder};
  seen.program.file = {PathKind::File, 0, 1024};
  seen.program.head = Image(IMAGE_FILE_MACHINE_AMD64, kPe32Plus, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  seen.program.manifest = Manifest("<requestedExecutionLevel level=\"asInvoker\"/>");
  seen.program.machines = {IMAGE_FILE_MACHINE_AMD64, std::nullopt};
  seen.program.signature = Signature(kNoSignature, kNoSignature);
  seen.installation.installed = InstallSeen{L"{5A1E0A5E-0000-4000-8000-000000000001}", L"1.0.0.0",
                                            ComponentState::Local, kInstalledExe};
  seen.installation.runValue = L"\"" + std::wstring(kInstalledExe) + L"\"";
  seen.installation.signature = Signature(0, 0, L"The Kestrow authors");
  return seen;
}

using Statuses = std::vector<std::pair<std::string, Status>>;

struct JudgeRow {
  const char* name;
  std::function<void(Seen&)> change;
  Statuses statuses;  // of the checks the change touches; every other one as on a healthy kiosk
  int exitCode;
};

const Statuses kHealthy = {
    {"kestrow-runs", Status::Ok},    {"one-kestrow", Status::Ok},
    {"kestrow-answers", Status::Ok}, {"screen-size", Status::Ok},
    {"child-runs", Status::Ok},      {"program-folder", Status::Ok},
    {"program-file", Status::Ok},    {"program-image", Status::Ok},
    {"execution-level", Status::Ok}, {"program-signature", Status::Note},
    {"try-start", Status::Skipped},  {"installed", Status::Ok},
    {"autostart", Status::Ok},       {"installed-signature", Status::Ok},
};

const Finding* FindingOf(const std::vector<Finding>& findings, const std::string& id) {
  for (const auto& finding : findings)
    if (finding.id == id)
      return &finding;
  return nullptr;
}

std::string Text(const Finding* finding) {
  if (finding == nullptr)
    return "(none)";
  std::string text;
  for (const wchar_t c : finding->found + L" | " + finding->toDo)
    text += c < 0x80 ? static_cast<char>(c) : '?';
  return text;
}

void ExpectJudged(const JudgeRow& row) {
  Seen seen = Healthy();
  if (row.change)
    row.change(seen);
  const std::vector<Finding> findings = Judge(seen);
  ASSERT_EQ(findings.size(), kHealthy.size());
  for (std::size_t i = 0; i < kHealthy.size(); ++i) {
    Status expected = kHealthy[i].second;
    for (const auto& [id, status] : row.statuses)
      if (id == kHealthy[i].first)
        expected = status;
    EXPECT_EQ(findings[i].id, kHealthy[i].first);
    EXPECT_EQ(findings[i].status, expected) << findings[i].id << ": " << Text(&findings[i]);
    if (findings[i].status == Status::Problem || findings[i].status == Status::Unchecked) {
      EXPECT_FALSE(findings[i].toDo.empty())
          << findings[i].id << " says no more than what is wrong";
    }
  }
  EXPECT_EQ(ExitCode(findings), row.exitCode);
}

WindowSeen Asked(WindowAnswer answer, std::uint32_t error = 0) {
  WindowSeen window;
  window.answer = answer;
  window.error = error;
  return window;
}

void RunValue(Seen& seen, std::wstring value) {
  seen.installation.runValue = std::move(value);
}

TEST(CheckJudgeTest, EachSituationOfKestrowAndItsChildGivesItsFindings) {
  const JudgeRow rows[] = {
      {"healthy", nullptr, {}, 0},
      {"in the services' session",
       [](Seen& seen) { seen.session = 0; },
       {{"kestrow-runs", Status::Unchecked},
        {"one-kestrow", Status::Skipped},
        {"kestrow-answers", Status::Skipped},
        {"screen-size", Status::Skipped},
        {"child-runs", Status::Skipped}},
       2},
      {"no Kestrow",
       [](Seen& seen) {
         seen.processes.erase(seen.processes.begin());
         seen.examinedKestrow.reset();
         seen.window = {};
         seen.sizes.reset();
       },
       {{"kestrow-runs", Status::Problem},
        {"one-kestrow", Status::Skipped},
        {"kestrow-answers", Status::Skipped},
        {"screen-size", Status::Skipped},
        {"child-runs", Status::Skipped}},
       1},
      {"a Kestrow of another session",
       [](Seen& seen) {
         seen.processes.push_back(Process(300, 4, L"Kestrow.exe", kInstalledExe, 7200));
         seen.processes.back().session = 2;
       },
       {},
       0},
      {"two Kestrows",
       [](Seen& seen) {
         seen.processes.push_back(Process(300, 4, L"KESTROW.EXE", kInstalledExe, 60));
       },
       {{"one-kestrow", Status::Problem}},
       1},
      {"no window",
       [](Seen& seen) { seen.window = Asked(WindowAnswer::NoWindow); },
       {{"kestrow-answers", Status::Problem}, {"screen-size", Status::Skipped}},
       1},
      {"hung",
       [](Seen& seen) { seen.window = Asked(WindowAnswer::Hung, ERROR_TIMEOUT); },
       {{"kestrow-answers", Status::Problem}, {"screen-size", Status::Skipped}},
       1},
      {"elevated, behind UIPI",
       [](Seen& seen) { seen.window = Asked(WindowAnswer::Refused, ERROR_ACCESS_DENIED); },
       {{"kestrow-answers", Status::Unchecked}, {"screen-size", Status::Skipped}},
       2},
      {"a size taken up while watched",
       [](Seen& seen) {
         seen.sizes->firstScreen = {1280, 1024};
         seen.sizes->lastScreen = {1280, 1024};
         seen.sizes->lastFields = {L"1280", L"1024"};
         seen.sizes->seconds = 6.5;
       },
       {},
       0},
      {"a size not taken up in a period",
       [](Seen& seen) {
         seen.sizes->firstScreen = seen.sizes->lastScreen = {1280, 1024};
         seen.sizes->seconds = 12;
       },
       {{"screen-size", Status::Problem}},
       1},
      {"fields not yet filled, and the window gone before a period",
       [](Seen& seen) {
         seen.sizes->firstFields = seen.sizes->lastFields = {L"EdXSize", L"EdYSize"};
         seen.sizes->seconds = 3;
       },
       {{"screen-size", Status::Unchecked}},
       2},
      {"no child",
       [](Seen& seen) { seen.processes.pop_back(); },
       {{"child-runs", Status::Problem}},
       1},
      {"a child from elsewhere",
       [](Seen& seen) { seen.processes.back().image = L"D:\\Elsewhere\\KDX.exe"; },
       {{"child-runs", Status::Problem}},
       1},
      {"a KDX.exe older than Kestrow, whose parent's id Kestrow got later",
       [](Seen& seen) { seen.processes.back().created = kNow - 7200 * kSecond; },
       {{"child-runs", Status::Problem}},
       1},
      {"a child's path and start that cannot be read",
       [](Seen& seen) {
         seen.processes.back().image.reset();
         seen.processes.back().created.reset();
       },
       {},
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectJudged(row);
  }
}

TEST(CheckJudgeTest, ThatTheExaminedKestrowIsTheLongestRunning) {
  Seen seen = Healthy();
  seen.processes.push_back(Process(300, 4, L"Kestrow.exe", kInstalledExe, 60));
  EXPECT_EQ(ExaminedKestrow(seen.processes, 1)->pid, 100u);
  std::swap(seen.processes.front(), seen.processes.back());
  EXPECT_EQ(ExaminedKestrow(seen.processes, 1)->pid, 100u);
  EXPECT_EQ(ExaminedKestrow(seen.processes, 2), nullptr);
}

// Where Windows would refuse the file, nothing after it is looked at, and Kestrow has no child.
Statuses Refused() {
  return {{"child-runs", Status::Problem},
          {"program-image", Status::Problem},
          {"execution-level", Status::Skipped},
          {"program-signature", Status::Skipped}};
}

TEST(CheckJudgeTest, EachSituationOfTheProgramGivesItsFindings) {
  // The program's first bytes, which Kestrow could not start.
  const auto head = [](std::string bytes) {
    return [bytes](Seen& seen) {
      seen.processes.pop_back();
      seen.program.head = bytes;
    };
  };
  // No file to read, for this reason.
  const auto noFile = [](PathSeen folder, PathSeen file) {
    return [folder, file](Seen& seen) {
      seen.processes.pop_back();
      seen.program.folder = folder;
      seen.program.file = file;
      seen.program.head.reset();
    };
  };
  const auto unread = [](DWORD error) {
    return [error](Seen& seen) {
      seen.program.head.reset();
      seen.program.readError = error;
    };
  };
  const auto manifest = [](const char* privileges, Elevation elevation) {
    return [privileges, elevation](Seen& seen) {
      seen.program.manifest = Manifest(privileges);
      seen.program.elevation = elevation;
    };
  };
  const auto signature = [](SignatureSeen signed_) {
    return [signed_](Seen& seen) { seen.program.signature = signed_; };
  };
  constexpr Elevation kStandardUser{false, false}, kAdministratorUnelevated{false, true},
      kElevated{true, false};
  const char* const kRequireAdministrator =
      "<requestedExecutionLevel level=\"requireAdministrator\"/>";
  const char* const kHighestAvailable = "<requestedExecutionLevel level=\"highestAvailable\"/>";
  const Statuses kNothingToLookAt = {{"child-runs", Status::Problem},
                                     {"program-image", Status::Skipped},
                                     {"execution-level", Status::Skipped},
                                     {"program-signature", Status::Skipped}};
  const auto notLookedAt = [&](Statuses more) {
    Statuses statuses = kNothingToLookAt;
    statuses.insert(statuses.end(), more.begin(), more.end());
    return statuses;
  };
  const JudgeRow rows[] = {
      {"no folder", noFile({PathKind::Missing, ERROR_PATH_NOT_FOUND}, {}),
       notLookedAt({{"program-folder", Status::Problem}, {"program-file", Status::Skipped}}), 1},
      {"no file", noFile({PathKind::Folder}, {PathKind::Missing, ERROR_FILE_NOT_FOUND}),
       notLookedAt({{"program-file", Status::Problem}}), 1},
      {"a folder KDX.exe", noFile({PathKind::Folder}, {PathKind::Folder}),
       notLookedAt({{"program-file", Status::Problem}}), 1},
      {"empty", head(""), Refused(), 1},
      {"garbage", head("This is no program."), Refused(), 1},
      {"a DLL", head(Image(IMAGE_FILE_MACHINE_AMD64, kPe32Plus, 2, kProgram | IMAGE_FILE_DLL)),
       Refused(), 1},
      {"a native program", head(Image(IMAGE_FILE_MACHINE_AMD64, kPe32Plus, IMAGE_SUBSYSTEM_NATIVE)),
       Refused(), 1},
      {"ARM64 on x64", head(Image(IMAGE_FILE_MACHINE_ARM64, kPe32Plus, 2)), Refused(), 1},
      {"x86 on x64, by WoW64",
       [](Seen& seen) { seen.program.head = Image(IMAGE_FILE_MACHINE_I386, kPe32, 2); },
       {},
       0},
      {"x64 on x86",
       [](Seen& seen) {
         seen.processes.pop_back();
         seen.program.machines.native = IMAGE_FILE_MACHINE_I386;
       },
       Refused(), 1},
      {"x86 where Windows says WoW64 is not there",
       [](Seen& seen) {
         seen.processes.pop_back();
         seen.program.head = Image(IMAGE_FILE_MACHINE_I386, kPe32, 2);
         seen.program.machines.runsImageMachine = false;
       },
       Refused(), 1},
      {"unreadable for this user",
       unread(ERROR_ACCESS_DENIED),
       {{"program-image", Status::Problem},
        {"execution-level", Status::Skipped},
        {"program-signature", Status::Skipped}},
       1},
      {"held by another program",
       unread(ERROR_SHARING_VIOLATION),
       {{"program-image", Status::Unchecked},
        {"execution-level", Status::Skipped},
        {"program-signature", Status::Skipped}},
       2},
      {"no manifest", [](Seen& seen) { seen.program.manifest.reset(); }, {}, 0},
      {"requireAdministrator, unelevated",
       manifest(kRequireAdministrator, kStandardUser),
       {{"execution-level", Status::Problem}},
       1},
      {"requireAdministrator, elevated",
       manifest(kRequireAdministrator, kElevated),
       {{"execution-level", Status::Note}},
       0},
      {"highestAvailable, a standard user", manifest(kHighestAvailable, kStandardUser), {}, 0},
      {"highestAvailable, an unelevated administrator",
       manifest(kHighestAvailable, kAdministratorUnelevated),
       {{"execution-level", Status::Problem}},
       1},
      {"uiAccess",
       manifest("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"true\"/>", kElevated),
       {{"execution-level", Status::Problem}},
       1},
      {"signed", signature(Signature(0, 0, L"Display Co")), {{"program-signature", Status::Ok}}, 0},
      {"changed since it was signed",
       signature(Signature(TRUST_E_BAD_DIGEST)),
       {{"program-signature", Status::Problem}},
       1},
      {"signed by an untrusted root",
       signature(Signature(CERT_E_UNTRUSTEDROOT)),
       {{"program-signature", Status::Problem}},
       1},
      {"a signature damaged so that it reads as none",
       signature(Signature(kNoSignature, static_cast<HRESULT>(CRYPT_E_ASN1_BADTAG))),
       {{"program-signature", Status::Problem}},
       1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectJudged(row);
  }
}

TEST(CheckJudgeTest, ATriedStartSaysWindowsOwnErrorAndWhatToDoOfIt) {
  const struct {
    StartTried tried;
    Status status;
    const wchar_t* toDoNames;  // what the advice must name
  } rows[] = {
      {{true, 0, L"", 4242, true}, Status::Ok, L""},
      {{true, 0, L"", 4242, false}, Status::Problem, L"taskkill /pid 4242"},
      {{false, 740, L"The requested operation requires elevation."}, Status::Problem, L"elevat"},
      {{false, 1260, L"This program is blocked by group policy."}, Status::Problem, L"AppLocker"},
      {{false, 577, L"Windows cannot verify the digital signature for this file."},
       Status::Problem,
       L"WDAC"},
      {{false, 193, L"C:\\KDX\\KDX.exe is not a valid Win32 application."},
       Status::Problem,
       L"program itself"},
      {{false, ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified."},
       Status::Problem,
       L"Put the program at"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tried.error);
    Seen seen = Healthy();
    seen.tryStart = row.tried;
    const std::vector<Finding> findings = Judge(seen);
    const Finding* tried = FindingOf(findings, "try-start");
    ASSERT_NE(tried, nullptr);
    EXPECT_EQ(tried->status, row.status) << Text(tried);
    EXPECT_NE(tried->toDo.find(row.toDoNames), std::wstring::npos) << Text(tried);
    if (!row.tried.started) {
      EXPECT_EQ(tried->error, row.tried.error);
      EXPECT_NE(tried->found.find(row.tried.errorText), std::wstring::npos) << Text(tried);
    } else {
      EXPECT_EQ(tried->process, 4242u);
    }
  }
  // Where Windows starts the program, Kestrow's lack of a child is of a program that has ended.
  Seen ended = Healthy();
  ended.processes.pop_back();
  ended.tryStart = StartTried{true, 0, L"", 4242, true};
  const Finding* child = FindingOf(Judge(ended), "child-runs");
  ASSERT_NE(child, nullptr);
  EXPECT_NE(child->toDo.find(L"has ended"), std::wstring::npos) << Text(child);
}

TEST(CheckJudgeTest, TheInstallationIsJudgedByTheInstallersOwnRecord) {
  const JudgeRow rows[] = {
      {"a copy set up by hand",
       [](Seen& seen) { seen.installation = {}; },
       {{"installed", Status::Note},
        {"autostart", Status::Skipped},
        {"installed-signature", Status::Skipped}},
       0},
      {"without Autostart",
       [](Seen& seen) { seen.installation.runValue.reset(); },
       {{"autostart", Status::Note}},
       0},
      {"a Run value in other capitals",
       [](Seen& seen) { RunValue(seen, L"\"c:\\program files (x86)\\kestrow\\KESTROW.EXE\""); },
       {},
       0},
      {"an unquoted Run value, which starts C:\\Program",
       [](Seen& seen) { RunValue(seen, kInstalledExe); },
       {{"autostart", Status::Problem}},
       1},
      {"a Run value of another exe",
       [](Seen& seen) { RunValue(seen, L"\"C:\\Kiosk\\Kestrow.exe\""); },
       {{"autostart", Status::Problem}},
       1},
      {"installed, its exe gone",
       [](Seen& seen) { seen.installation.installed->exeState = ComponentState::Absent; },
       {{"installed", Status::Problem},
        {"autostart", Status::Skipped},
        {"installed-signature", Status::Skipped}},
       1},
      {"an unsigned release",
       [](Seen& seen) { seen.installation.signature = Signature(kNoSignature, kNoSignature); },
       {{"installed-signature", Status::Note}},
       0},
      {"an installed exe changed since it was signed",
       [](Seen& seen) { seen.installation.signature = Signature(TRUST_E_BAD_DIGEST); },
       {{"installed-signature", Status::Problem}},
       1},
      {"Windows Installer not answering",
       [](Seen& seen) {
         seen.installation = {};
         seen.installation.error = ERROR_INSTALL_SERVICE_FAILURE;
       },
       {{"installed", Status::Unchecked},
        {"autostart", Status::Skipped},
        {"installed-signature", Status::Skipped}},
       2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectJudged(row);
  }
}

// ---- The reports ----

Finding Made(Status status, std::wstring found) {
  Finding finding;
  finding.id = "some-check";
  finding.check = L"Some check";
  finding.status = status;
  finding.found = std::move(found);
  return finding;
}

TEST(CheckReportTest, AProblemOutweighsWhatCouldNotBeCheckedAndSkipsAndNotesWeighNothing) {
  EXPECT_EQ(ExitCode({Made(Status::Ok, L""), Made(Status::Note, L""), Made(Status::Skipped, L"")}),
            kAllIsWell);
  EXPECT_EQ(ExitCode({Made(Status::Ok, L""), Made(Status::Unchecked, L"")}), kCouldNotCheck);
  EXPECT_EQ(ExitCode({Made(Status::Unchecked, L""), Made(Status::Problem, L"")}),
            kSomethingIsWrong);
}

TEST(CheckReportTest, TheJsonReadsBackAsWrittenWhateverTheTextHolds) {
  // Paths, quotes, a line break, and what lies outside ASCII: a user's name, a smiley beyond the
  // first plane (two UTF-16 units).
  const std::wstring found = L"C:\\KDX\\KDX.exe \"quoted\"\r\n\tJos\u00e9's \u20ac \U0001F600 \x01";
  Finding finding = Made(Status::Problem, found);
  finding.toDo = L"Do \u00e9 this.";
  finding.process = 4242;
  finding.error = 740;
  const std::string json = JsonReport({finding, Made(Status::Ok, L"fine")}, L"1.0.0.0", 3);
  for (const char c : json)
    ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << "not ASCII: " << json;
  const auto read = nlohmann::json::parse(json, nullptr, false);
  ASSERT_FALSE(read.is_discarded()) << json;
  EXPECT_EQ(read["program"], "KestrowCheck");
  EXPECT_EQ(read["version"], "1.0.0.0");
  EXPECT_EQ(read["session"], 3);
  EXPECT_EQ(read["result"], "problem");
  EXPECT_EQ(read["exitCode"], 1);
  ASSERT_EQ(read["checks"].size(), 2u);
  const auto& first = read["checks"][0];
  EXPECT_EQ(first["id"], "some-check");
  EXPECT_EQ(first["check"], "Some check");
  EXPECT_EQ(first["status"], "problem");
  EXPECT_EQ(first["found"].get<std::string>(),
            "C:\\KDX\\KDX.exe \"quoted\"\r\n\tJos\xC3\xA9's \xE2\x82\xAC \xF0\x9F\x98\x80 \x01");
  EXPECT_EQ(first["toDo"].get<std::string>(), "Do \xC3\xA9 this.");
  EXPECT_EQ(first["process"], 4242);
  EXPECT_EQ(first["error"], 740);
  EXPECT_FALSE(read["checks"][1].contains("process"));
  EXPECT_FALSE(read["checks"][1].contains("error"));
}

TEST(CheckReportTest, TheTextIsALineACheckAndOneThatSumsThemUp) {
  Finding problem = Made(Status::Problem, L"no KDX.exe");
  problem.toDo = L"Put it there.";
  const struct {
    std::vector<Finding> findings;
    std::wstring text;
  } rows[] = {
      {{Made(Status::Ok, L"fine")}, L"ok        Some check: fine.\r\nAll is well.\r\n"},
      {{Made(Status::Ok, L"fine"), problem},
       L"ok        Some check: fine.\r\nPROBLEM   Some check: no KDX.exe. To do: Put it "
       L"there.\r\nSomething is wrong: 1 problem (PROBLEM).\r\n"},
      {{Made(Status::Unchecked, L"cannot tell")},
       L"UNCHECKED Some check: cannot tell.\r\nNothing is wrong as far as it could be checked, "
       L"but 1 check could not be made (UNCHECKED).\r\n"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(TextReport(row.findings), row.text);
}

TEST(CheckOptionsTest, TheCommandLineChoosesJsonTheTriedStartOrHelp) {
  const struct {
    std::vector<std::wstring> arguments;
    bool json, tryStart, help;
    const wchar_t* unknown;
  } rows[] = {
      {{}, false, false, false, L""},
      {{L"--json"}, true, false, false, L""},
      {{L"--try-start", L"--json"}, true, true, false, L""},
      {{L"/?"}, false, false, true, L""},
      {{L"--jsn", L"--other"}, false, false, false, L"--jsn"},
  };
  for (const auto& row : rows) {
    const Options options = ParseOptions(row.arguments);
    EXPECT_EQ(options.json, row.json);
    EXPECT_EQ(options.tryStart, row.tryStart);
    EXPECT_EQ(options.help, row.help);
    EXPECT_EQ(options.unknown, row.unknown);
  }
}

}  // namespace
}  // namespace check
