#include "image.h"

#include <windows.h>

#include <cwchar>

namespace check {

namespace {

constexpr std::size_t kNewHeaderOffsetAt = 0x3C;  // IMAGE_DOS_HEADER::e_lfanew
constexpr std::size_t kFileHeaderSize = 20;       // IMAGE_FILE_HEADER
constexpr std::size_t kSubsystemAt = 68;          // in both optional headers, PE32 and PE32+
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;

std::optional<std::uint32_t> LittleEndian(std::string_view bytes, std::size_t at,
                                          std::size_t size) {
  if (at > bytes.size() || bytes.size() - at < size)
    return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::wstring Hex(std::uint16_t value) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%04X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

ImageHeaders ReadImageHeaders(std::string_view bytes) {
  ImageHeaders headers;
  if (bytes.empty()) {
    headers.kind = ImageKind::Empty;
    return headers;
  }
  if (!bytes.starts_with("MZ"))
    return headers;
  headers.kind = ImageKind::NotWindows32;
  const auto peAt = LittleEndian(bytes, kNewHeaderOffsetAt, 4);
  if (!peAt || *peAt > bytes.size() || bytes.substr(*peAt, 4) != std::string_view("PE\0\0", 4))
    return headers;
  const std::size_t fileHeader = *peAt + 4;
  const std::size_t optionalHeader = fileHeader + kFileHeaderSize;
  const auto machine = LittleEndian(bytes, fileHeader, 2);
  const auto optionalSize = LittleEndian(bytes, fileHeader + 16, 2);
  const auto characteristics = LittleEndian(bytes, fileHeader + 18, 2);
  const auto magic = LittleEndian(bytes, optionalHeader, 2);
  const auto subsystem = LittleEndian(bytes, optionalHeader + kSubsystemAt, 2);
  if (!machine || !optionalSize || !characteristics || !magic || !subsystem ||
      *optionalSize < kSubsystemAt + 2 || (*magic != kPe32Magic && *magic != kPe32PlusMagic))
    return headers;
  headers.machine = static_cast<std::uint16_t>(*machine);
  headers.pe32Plus = *magic == kPe32PlusMagic;
  headers.subsystem = static_cast<std::uint16_t>(*subsystem);
  headers.kind = (*characteristics & IMAGE_FILE_DLL) != 0 ||
                         (*characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) == 0
                     ? ImageKind::Library
                     : ImageKind::Program;
  return headers;
}

std::wstring MachineName(std::uint16_t machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
      return L"x86";
    case IMAGE_FILE_MACHINE_AMD64:
      return L"x64";
    case IMAGE_FILE_MACHINE_ARM64:
      return L"ARM64";
    case IMAGE_FILE_MACHINE_ARMNT:
      return L"ARM";
    case IMAGE_FILE_MACHINE_IA64:
      return L"Itanium";
    default:
      return L"machine " + Hex(machine);
  }
}

std::wstring SubsystemName(std::uint16_t subsystem) {
  switch (subsystem) {
    case IMAGE_SUBSYSTEM_WINDOWS_GUI:
      return L"GUI";
    case IMAGE_SUBSYSTEM_WINDOWS_CUI:
      return L"console";
    case IMAGE_SUBSYSTEM_NATIVE:
      return L"native";
    case IMAGE_SUBSYSTEM_WINDOWS_CE_GUI:
      return L"Windows CE";
    case IMAGE_SUBSYSTEM_EFI_APPLICATION:
    case IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER:
    case IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER:
    case IMAGE_SUBSYSTEM_EFI_ROM:
      return L"EFI";
    default:
      return L"subsystem " + std::to_wstring(subsystem);
  }
}

namespace {

// The manifest as text: UTF-16 after its byte-order mark; otherwise the bytes as they are, since
// every name and value that matters here is ASCII.
std::wstring ManifestText(std::string_view bytes) {
  std::wstring text;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    const bool littleEndian = bytes[0] == '\xFF';
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto low = static_cast<unsigned char>(bytes[littleEndian ? i : i + 1]);
      const auto high = static_cast<unsigned char>(bytes[littleEndian ? i + 1 : i]);
      text.push_back(static_cast<wchar_t>(high << 8 | low));
    }
    return text;
  }
  for (const char byte : bytes)
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
  return text;
}

std::wstring WithoutComments(std::wstring text) {
  for (auto start = text.find(L"<!--"); start != std::wstring::npos; start = text.find(L"<!--")) {
    const auto end = text.find(L"-->", start + 4);
    text.erase(start, end == std::wstring::npos ? std::wstring::npos : end + 3 - start);
  }
  return text;
}

// The value of attribute `name` in the tag text `tag`, if it has one.
std::optional<std::wstring> Attribute(std::wstring_view tag, std::wstring_view name) {
  for (std::size_t at = tag.find(name); at != std::wstring_view::npos;
       at = tag.find(name, at + 1)) {
    const bool starts = at > 0 && std::wcschr(L" \t\r\n", tag[at - 1]) != nullptr;
    std::size_t next = at + name.size();
    while (next < tag.size() && std::wcschr(L" \t\r\n", tag[next]) != nullptr)
      ++next;
    if (!starts || next >= tag.size() || tag[next] != L'=')
      continue;
    ++next;
    while (next < tag.size() && std::wcschr(L" \t\r\n", tag[next]) != nullptr)
      ++next;
    if (next >= tag.size() || (tag[next] != L'"' && tag[next] != L'\''))
      continue;
    const auto close = tag.find(tag[next], next + 1);
    if (close == std::wstring_view::npos)
      return std::nullopt;
    return std::wstring(tag.substr(next + 1, close - next - 1));
  }
  return std::nullopt;
}

}  // namespace

RequestedPrivileges ReadRequestedPrivileges(std::string_view manifest) {
  RequestedPrivileges privileges;
  const std::wstring text = WithoutComments(ManifestText(manifest));
  constexpr std::wstring_view kElement = L"requestedExecutionLevel";
  for (std::size_t at = text.find(kElement); at != std::wstring::npos;
       at = text.find(kElement, at + 1)) {
    // The element itself, with or without a namespace prefix: <requestedExecutionLevel ...> or
    // <asmv3:requestedExecutionLevel ...>.
    const auto open = text.rfind(L'<', at);
    if (open == std::wstring::npos)
      continue;
    const std::wstring_view prefix(text.data() + open + 1, at - open - 1);
    if (!prefix.empty() &&
        (prefix.back() != L':' || prefix.find_first_of(L" \t\r\n/") != std::wstring_view::npos))
      continue;
    const auto after = at + kElement.size();
    if (after < text.size() && std::wcschr(L" \t\r\n/>", text[after]) == nullptr)
      continue;
    const auto close = text.find(L'>', at);
    const std::wstring_view tag(text.data() + at,
                                (close == std::wstring::npos ? text.size() : close) - at);
    privileges.levelText = Attribute(tag, L"level").value_or(L"");
    privileges.uiAccess = Attribute(tag, L"uiAccess").value_or(L"false") == L"true";
    if (privileges.levelText == L"asInvoker")
      privileges.level = ExecutionLevel::AsInvoker;
    else if (privileges.levelText == L"highestAvailable")
      privileges.level = ExecutionLevel::HighestAvailable;
    else if (privileges.levelText == L"requireAdministrator")
      privileges.level = ExecutionLevel::RequireAdministrator;
    else
      privileges.level = ExecutionLevel::Unknown;
    return privileges;
  }
  return privileges;
}

}  // namespace check
