// The component runtime's ground floor, below activation and local servers:
// result codes and their texts, identifiers, strings, the detail of the last
// failure, and where each class is registered.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/com/Com.h"
#include "platform/com/ComClasses.h"
#include "platform/registry/Registry.h"
#include "platform/sysutils/Windows1252.h"

namespace {
// Each thread keeps its own detail: SetLastErrorDetail writes it and CoLastErrorDetail returns a
// copy, so a failure on one thread never shows up in another thread's text.
thread_local std::string LastErrorDetail;
// Paired with LastCallDescription: OleErrorMessage uses that description only while the code it
// asks about equals this stored result.
thread_local HRESULT LastCallResult = S_OK;
thread_local std::string LastCallDescription;
}  // namespace

// ---- result codes -----------------------------------------------------------
std::string SysErrorMessage(HRESULT hr) {
  // Every code without a case, including S_FALSE, falls through to the hexadecimal text below.
  switch (hr) {
    case S_OK: return "The operation completed successfully.";
    case E_NOTIMPL: return "Not implemented";
    case E_NOINTERFACE: return "Interface not supported";
    case E_POINTER: return "Invalid pointer";
    case E_ABORT: return "Operation aborted";
    case E_FAIL: return "Unspecified error";
    case E_UNEXPECTED: return "Catastrophic failure";
    case E_OUTOFMEMORY: return "Not enough memory to complete this operation.";
    case E_INVALIDARG: return "The parameter is incorrect.";
    case CLASS_E_NOAGGREGATION: return "Class does not support aggregation";
    case CLASS_E_CLASSNOTAVAILABLE: return "Class factory cannot supply requested class";
    case REGDB_E_CLASSNOTREG: return "Class not registered";
    case CO_E_NOTINITIALIZED: return "CoInitialize has not been called.";
    case CO_E_SERVER_EXEC_FAILURE: return "Server execution failed";
    case SELFREG_E_CLASS: return "Cannot register or unregister the class";
    case HResultFromWin32(ERROR_FILE_NOT_FOUND): return "The system cannot find the file specified.";
    case HResultFromWin32(ERROR_MOD_NOT_FOUND): return "The specified module could not be found.";
    case HResultFromWin32(ERROR_PROC_NOT_FOUND): return "The specified procedure could not be found.";
    case HResultFromWin32(ERROR_BAD_EXE_FORMAT): return "The file is not a valid shared library.";
    case RPC_E_DISCONNECTED: return "The object invoked has disconnected from its clients.";
    case RPC_E_WRONG_THREAD: return "The application called an interface that was marshalled for a different thread.";
    case RPC_E_TIMEOUT: return "This operation returned because the timeout period expired.";
    case HResultFromWin32(RPC_S_SERVER_UNAVAILABLE): return "The RPC server is unavailable.";
    case HResultFromWin32(RPC_S_CALL_FAILED): return "The remote procedure call failed.";
    case HResultFromWin32(RPC_S_PROCNUM_OUT_OF_RANGE): return "The procedure number is out of range.";
    case HResultFromWin32(RPC_X_BAD_STUB_DATA): return "The stub received bad data.";
    default: break;
  }
  // The longest output is "Unexpected error (code " plus 8 hex digits and ")", which is 32
  // characters and the NUL, so 48 bytes is enough.
  char text[48];
  std::snprintf(text, sizeof text, "Unexpected error (code %08X)", static_cast<uint32_t>(hr));
  return text;
}

// ---- identifiers ------------------------------------------------------------
std::string GUIDToString(const GUID& g) {
  // 38 characters (braces, 32 hex digits, 4 dashes) plus the NUL.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::optional<GUID> StringToGUID(const std::string& text) {
  // {8-4-4-4-12}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  // Positions in the 38-character text: '{' at 0, Data1 at 1..8, Data2 at 10..13, Data3 at 15..18,
  // the first two Data4 bytes at 20..23, the last six at 25..36, '}' at 37.
  static constexpr int dashes[] = {9, 14, 19, 24};
  for (int d : dashes)
    if (text[d] != '-') return std::nullopt;
  // Every character must be a hex digit, so a sign, space or other character inside a field
  // rejects the text before from_chars runs. Each field's digit count fits its target width (8
  // digits into 32 bits), so the narrowing cast loses nothing.
  auto hex = [&](size_t pos, size_t len, auto& out) {
    const char* first = text.data() + pos;
    for (size_t i = 0; i < len; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(first[i]))) return false;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(first, first + len, value, 16);
    if (ec != std::errc() || end != first + len) return false;
    out = static_cast<std::remove_reference_t<decltype(out)>>(value);
    return true;
  };
  GUID g{};
  if (!hex(1, 8, g.Data1) || !hex(10, 4, g.Data2) || !hex(15, 4, g.Data3)) return std::nullopt;
  // The byte positions jump from 22 to 25 to step over the dash at 24.
  static constexpr size_t bytePos[] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i)
    if (!hex(bytePos[i], 2, g.Data4[i])) return std::nullopt;
  return g;
}

// ---- counted strings --------------------------------------------------------
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  // One block holds a 4-byte prefix with the length in bytes, the characters, and a terminator.
  // For length 3 that is 4 + 4 * 2 = 12 bytes with prefix 6.
  void* block = std::malloc(sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR));
  if (!block) return nullptr;
  auto* prefix = static_cast<uint32_t*>(block);
  *prefix = length * static_cast<uint32_t>(sizeof(OLECHAR));
  auto* chars = reinterpret_cast<OLECHAR*>(prefix + 1);
  // A null text with a nonzero length gives that many zero characters rather than failing.
  if (text)
    std::memcpy(chars, text, length * sizeof(OLECHAR));
  else
    std::memset(chars, 0, length * sizeof(OLECHAR));
  chars[length] = 0;
  // The caller gets a pointer just past the prefix; SysFreeString and SysStringLen step back one
  // uint32_t to reach the block.
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  // A null input yields the null BSTR, which these functions treat as the empty string.
  if (!text) return nullptr;
  uint32_t length = 0;
  while (text[length]) ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<uint32_t*>(text) - 1);
}

// The prefix counts bytes, so it is halved to give characters; a null BSTR has length 0.
uint32_t SysStringLen(BSTR text) { return text ? *(reinterpret_cast<uint32_t*>(text) - 1) / sizeof(OLECHAR) : 0; }

BSTR BStrFromString(const std::string& text) {
  const std::u16string wide = Windows1252::ToUtf16(text);
  return SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
}

std::string StringFromBStr(BSTR text) {
  // A null BSTR is read as an empty view, so the result is an empty string.
  return Windows1252::FromUtf16(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

// ---- the detail of the last failure -----------------------------------------
void SetLastErrorDetail(std::string detail) { LastErrorDetail = std::move(detail); }

std::string CoLastErrorDetail() { return LastErrorDetail; }

// Stores the code and the server's text together so that OleErrorMessage can match them later.
void SetLastCallError(HRESULT hr, std::string description) {
  LastCallResult = hr;
  LastCallDescription = std::move(description);
}

std::string CoLastCallErrorDescription() { return LastCallDescription; }

std::string OleErrorMessage(HRESULT hr) {
  // For example, after a stored E_FAIL with a server's text, OleCheck(E_FAIL) reports that text,
  // while OleCheck(E_INVALIDARG) gets "The parameter is incorrect."
  if (FAILED(hr) && hr == LastCallResult && !LastCallDescription.empty()) return LastCallDescription;
  return SysErrorMessage(hr);
}

// ---- class registrations ----------------------------------------------------
// Every way a class is registered, read in one place.
TClassRegistration LookupClass(const CLSID& clsid) {
  // Fields left empty mean the class has no registration of that kind.
  TClassRegistration found;
  // The user's registration of the class wins over the machine's, whole.
  const std::optional<TRootKey> root = ClassRegistrationRoot(clsid);
  if (!root) return found;
  // Each read opens its own read-only key. A missing key leaves the value untouched, and a value
  // that is not a string is ignored. Only InprocServer32 supplies a ThreadingModel.
  auto read = [&](const std::string& subKey, std::string& value, std::string* threadingModel) {
    TRegistry reg(*root);
    if (!reg.OpenKeyReadOnly(ClassKeyPath(clsid) + "\\" + subKey)) return;
    if (reg.GetDataType("") == TRegDataType::rdString) value = reg.ReadString("");
    if (threadingModel && reg.GetDataType("ThreadingModel") == TRegDataType::rdString)
      *threadingModel = reg.ReadString("ThreadingModel");
  };
  // A registry exception anywhere discards what was read so far, so the caller sees the class as
  // unregistered.
  try {
    read("InprocServer32", found.InprocServer, &found.ThreadingModel);
    read("LocalServer32", found.LocalServer, nullptr);
    TRegistry reg(*root);
    // Inside WineServer32, a missing value or a non-string value reads as empty.
    if (reg.OpenKeyReadOnly(ClassKeyPath(clsid) + "\\WineServer32")) {
      auto value = [&](const char* name) {
        return reg.GetDataType(name) == TRegDataType::rdString ? reg.ReadString(name) : std::string();
      };
      TWineServer& wine = found.Wine;
      wine.Prefix = value("");
      wine.Host = value("Host"), wine.Interface = value("Interface"), wine.Wine = value("Wine");
      wine.Context = value("Context"), wine.Machine = value("Machine"), wine.ServerFile = value("ServerFile");
    }
  } catch (const Exception&) {
    return {};
  }
  return found;
}

std::string CoServerFileOf(const CLSID& clsid, uint32_t clsContext) {
  const TClassRegistration registration = LookupClass(clsid);
  // When the context allows both kinds and both are registered, the in-process library wins,
  // matching CoCreateInstance.
  if ((clsContext & CLSCTX_INPROC_SERVER) && !registration.InprocServer.empty()) return registration.InprocServer;
  if (clsContext & CLSCTX_LOCAL_SERVER) {
    // The program is the first argument of the command line, with its quotes removed. For example,
    // "\"C:\\Srv Dir\\s.exe\" /Automation" gives C:\Srv Dir\s.exe.
    const std::vector<std::string> args = SplitCommandLine(registration.LocalServer);
    if (!args.empty()) return args.front();
    // The Wine server's file counts only when LocalServer32 yields no arguments.
    if (!registration.Wine.Prefix.empty()) return registration.Wine.ServerFile;
  }
  return {};
}

std::string ClassKeyPath(const CLSID& clsid) { return "Software\\Classes\\CLSID\\" + GUIDToString(clsid); }

std::optional<TRootKey> ClassRegistrationRoot(const CLSID& clsid) {
  const std::string classKey = ClassKeyPath(clsid);
  // The user's store is tried before the machine's. An unreadable store is skipped, and the first
  // store having any of the three server keys decides.
  for (TRootKey root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    try {
      TRegistry reg(root);
      if (reg.KeyExists(classKey + "\\InprocServer32") || reg.KeyExists(classKey + "\\LocalServer32") ||
          reg.KeyExists(classKey + "\\WineServer32"))
        return root;
    } catch (const Exception&) {
      // A store that cannot be read registers nothing.
    }
  }
  return std::nullopt;
}

// A quote toggles quoting and is dropped, and a space or tab outside quotes ends an argument.
// Backslashes have no special meaning. `any` lets an empty quoted pair count as an argument: a ""
// b gives {"a", "", "b"}.
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> args;
  std::string current;
  bool inQuotes = false, any = false;
  for (char c : commandLine) {
    if (c == '"') {
      inQuotes = !inQuotes, any = true;
    } else if (!inQuotes && (c == ' ' || c == '\t')) {
      if (any) args.push_back(std::move(current)), current.clear(), any = false;
    } else {
      current.push_back(c), any = true;
    }
  }
  // The last argument has no trailing separator, so it is pushed here; an empty or all-blank line
  // gives no arguments.
  if (any) args.push_back(std::move(current));
  return args;
}
