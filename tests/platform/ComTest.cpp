/*
 * Tests the platform's object runtime: braced GUID text, BSTR conversion through one single-byte
 * code page, ComPtr reference counting, and CoCreateInstance and CoKeltCoil::Create failures with
 * their codes and messages. It also covers the registration tool and which threads may create a
 * class under each ThreadingModel. Tests that register classes call TestSupport::ClearSettings
 * first, so each case starts with no registration. Creation needs an apartment on the calling
 * thread, which TApartment holds for a scope.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <thread>

#include "platform/com/Com.h"
#include "platform/registry/Registry.h"
#include "server/CoKeltCoil.h"
#include "tests/common/TestSupport.h"

namespace {

// Registered against UNKNOWN_ONLY_SERVER, whose object can be created for IUnknown but is refused
// by CoKeltCoil::Create with E_NOINTERFACE; its text form is also the GUID test's sample.
constexpr CLSID CLASS_UnknownOnly{0x60274A22, 0x5CB9, 0x4800, {0xA5, 0xEB, 0xF7, 0x9F, 0x36, 0xEA, 0x58, 0x76}};
constexpr CLSID CLASS_Probe{0x1A9AEBE1, 0xA527, 0x4E0D, {0xB0, 0xEC, 0x5E, 0xA6, 0xB2, 0x1A, 0xB3, 0x29}};

// Creates the class key and its InprocServer32 subkey as needed and writes the library path as the
// default value; a failed ASSERT returns from this helper only, so the calling test goes on.
void RegisterPath(const CLSID& clsid, const std::string& path) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(ClassKeyPath(clsid) + "\\InprocServer32", true));
  reg.WriteString("", path);
}

// Returns an empty string when the InprocServer32 key is absent, which is how the registration
// tool test sees an unregistration.
std::string RegisteredPath(const CLSID& clsid) {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(ClassKeyPath(clsid) + "\\InprocServer32")) return {};
  return reg.ReadString("");
}

// Leaves the apartment on destruction, so an ASSERT that returns early still balances
// CoInitialize.
struct TApartment {
  TApartment() { CoInitialize(); }
  ~TApartment() { CoUninitialize(); }
};

}  // namespace

TEST(Guid, FormatsAndParsesTheBracedForm) {
  const std::string text = GUIDToString(CLASS_UnknownOnly);
  EXPECT_EQ(text, "{60274A22-5CB9-4800-A5EB-F79F36EA5876}");
  EXPECT_EQ(StringToGUID(text), CLASS_UnknownOnly);
  EXPECT_EQ(StringToGUID("{60274a22-5cb9-4800-a5eb-f79f36ea5876}"), CLASS_UnknownOnly);
  // Refused: the empty string, no braces, one hex digit short, a hyphen moved one place, a non-hex
  // sign, and a letter past F.
  for (const char* bad : {"", "60274A22-5CB9-4800-A5EB-F79F36EA5876", "{60274A22-5CB9-4800-A5EB-F79F36EA587}",
                          "{60274A22-5CB9-4800-A5EBF-79F36EA5876}", "{6027+A22-5CB9-4800-A5EB-F79F36EA5876}",
                          "{60274A22-5CB9-4800-A5EB-F79F36EA587G}"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(StringToGUID(bad).has_value());
  }
}

TEST(BStr, KeepsLengthAndSingleByteText) {
  // clang-format off
  const std::string text = "Temp \xB0" "C \x80 5";  // degree sign, euro sign
  // clang-format on
  TBStr b(text);
  // One code unit per byte: the 11 bytes give a length of 11, index 5 is the byte after "Temp "
  // and index 8 the one after "C ".
  EXPECT_EQ(SysStringLen(b.Get()), text.size());
  EXPECT_EQ(b.Get()[5], u'\u00B0');
  EXPECT_EQ(b.Get()[8], u'\u20AC');
  EXPECT_EQ(b.ToString(), text);
  // A null BSTR reads as empty text of length 0, and freeing it is accepted.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(StringFromBStr(nullptr), "");
  SysFreeString(nullptr);
}

// The program's one codec: the unassigned bytes come back as they went, and a
// character outside the code page (a surrogate pair too) is one '?'.
TEST(BStr, UnassignedBytesRoundTripAndACharacterOutsideIsOneQuestionMark) {
  // Unassigned bytes map to the code unit of the same value, as U+0081 at index 0 shows, and
  // convert back unchanged.
  const std::string unassigned = "\x81\x8D\x8F\x90\x9D";
  TBStr b(unassigned);
  EXPECT_EQ(b.Get()[0], u'\u0081');
  EXPECT_EQ(b.ToString(), unassigned);
  // U+1F600 is a surrogate pair yet yields a single '?', and U+03A9 lies outside the code page, so
  // the four characters become "a?b?".
  BSTR wide = SysAllocString(u"a\U0001F600b\u03A9");
  EXPECT_EQ(StringFromBStr(wide), "a?b?");
  SysFreeString(wide);
}

namespace {
// Never deletes itself, so the stack objects below stay readable after their count reaches zero;
// Refs starts at 1 for the reference that Attach adopts.
struct TCounted final : IUnknown {
  int Refs = 1;
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return ++Refs; }
  uint32_t Release() override { return --Refs; }
};
}  // namespace

// Attach adopts a's reference (1), the copy adds one (2), reassigning the copy releases a (1) and
// adopts b, clearing p releases a to 0, and leaving the scope releases b to 0.
TEST(ComPtrTest, ReleasesOnReplacementAndDestruction) {
  TCounted a, b;
  {
    ComPtr<IUnknown> p = ComPtr<IUnknown>::Attach(&a);
    ComPtr<IUnknown> copy = p;
    EXPECT_EQ(a.Refs, 2);
    copy = ComPtr<IUnknown>::Attach(&b);
    EXPECT_EQ(a.Refs, 1);
    p = nullptr;
    EXPECT_EQ(a.Refs, 0);
    EXPECT_EQ(b.Refs, 1);
  }
  EXPECT_EQ(b.Refs, 0);
}

TEST(CoCreate, NeedsAnApartment) {
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(CoCreateInstance(CLASS_UnknownOnly, nullptr, CLSCTX_INPROC_SERVER, IUnknown::Iid, unknown.PutVoid()),
            CO_E_NOTINITIALIZED);
}

// Each way that creating the coil server can fail gives its own message with
// the class identifier, as an exception (never a crash).
TEST(CoCreate, FailuresGiveTheirOwnMessages) {
  TApartment apartment;
  QTemporaryDir dir;
  const std::string textFile = (dir.path() + "/not-a-library.so").toStdString();
  {
    QFile f(QString::fromStdString(textFile));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is text, not a shared library\n");
  }
  const std::string guid = GUIDToString(CLASS_Probe);
  struct TCase {
    const char* Name;
    std::string Path;  // empty: not registered
    const char* Message;
    HRESULT Code;
  } cases[] = {
      {"unregistered", "", "Class not registered", REGDB_E_CLASSNOTREG},
      {"missing file", (dir.path() + "/gone.so").toStdString(), "The specified module could not be found",
       HResultFromWin32(ERROR_MOD_NOT_FOUND)},
      {"not a library", textFile, "The file is not a valid shared library", HResultFromWin32(ERROR_BAD_EXE_FORMAT)},
      {"no entry point", NO_ENTRY_LIB, "The specified procedure could not be found",
       HResultFromWin32(ERROR_PROC_NOT_FOUND)},
      {"success without an object", NULL_FACTORY_SERVER, "Interface not supported", E_NOINTERFACE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clearing before each case keeps one case's registration from reaching the next, which the
    // unregistered case depends on.
    TestSupport::ClearSettings();
    if (!c.Path.empty()) RegisterPath(CLASS_Probe, c.Path);
    try {
      CoKeltCoil::Create(CLASS_Probe);
      ADD_FAILURE() << "creation succeeded";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code);
      // rfind at position 0 returns 0 only when the message starts with the expected text, so the
      // class identifier may follow it.
      EXPECT_EQ(e.Message().rfind(c.Message, 0), 0u) << e.Message();
      EXPECT_NE(e.Message().find(guid), std::string::npos) << e.Message();
    }
  }
}

TEST(CoCreate, ObjectWithoutTheCoilInterfaceIsRefused) {
  TApartment apartment;
  TestSupport::ClearSettings();
  RegisterPath(CLASS_UnknownOnly, UNKNOWN_ONLY_SERVER);
  ComPtr<IUnknown> unknown;
  // Direct creation for IUnknown succeeds, so the refusal below comes from CoKeltCoil::Create
  // asking for the coil interface; its message is exactly the text, with no class identifier.
  ASSERT_EQ(CoCreateInstance(CLASS_UnknownOnly, nullptr, CLSCTX_INPROC_SERVER, IUnknown::Iid, unknown.PutVoid()), S_OK);
  try {
    CoKeltCoil::Create(CLASS_UnknownOnly);
    ADD_FAILURE() << "creation succeeded";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), E_NOINTERFACE);
    EXPECT_EQ(e.Message(), "Interface not supported");
  }
}

// A local server only for a caller that accepts one; /usr/bin/true ends at once.
TEST(CoCreate, LocalServerThatEndsAtOnceFailsToStart) {
  TApartment apartment;
  TestSupport::ClearSettings();
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ClassKeyPath(CLASS_Probe) + "\\LocalServer32", true));
    reg.WriteString("", "/usr/bin/true");
  }
  ComPtr<IUnknown> unknown;
  // An in-process-only request finds no library and reports the class as not registered;
  // CLSCTX_SERVER accepts the local server, which exits before serving, giving
  // CO_E_SERVER_EXEC_FAILURE.
  EXPECT_EQ(CoCreateInstance(CLASS_Probe, nullptr, CLSCTX_INPROC_SERVER, IUnknown::Iid, unknown.PutVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLASS_Probe, nullptr, CLSCTX_SERVER, IUnknown::Iid, unknown.PutVoid()),
            CO_E_SERVER_EXEC_FAILURE);
}

TEST(RegistrationTool, RegistersAndUnregistersAServer) {
  TestSupport::ClearSettings();
  QProcess tool;
  tool.start(KREGSVR, {UNKNOWN_ONLY_SERVER});
  ASSERT_TRUE(tool.waitForFinished());
  EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const std::string registered = RegisteredPath(CLASS_UnknownOnly);
  // Both sides are canonicalized so that another spelling of the path to the same library still
  // matches.
  EXPECT_EQ(QFileInfo(QString::fromStdString(registered)).canonicalFilePath(),
            QFileInfo(UNKNOWN_ONLY_SERVER).canonicalFilePath());

  tool.start(KREGSVR, {"/u", UNKNOWN_ONLY_SERVER});
  ASSERT_TRUE(tool.waitForFinished());
  EXPECT_EQ(tool.exitCode(), 0);
  EXPECT_EQ(RegisteredPath(CLASS_UnknownOnly), "");
  // Unregistering removes the whole class key, not only the path value.
  EXPECT_FALSE(TRegistry().KeyExists(ClassKeyPath(CLASS_UnknownOnly)));

  tool.start(KREGSVR, {NO_ENTRY_LIB});
  ASSERT_TRUE(tool.waitForFinished());
  EXPECT_NE(tool.exitCode(), 0);
  EXPECT_TRUE(tool.readAllStandardError().contains("could not be found"));
}

// Each thread enters an apartment of its own; a class without a threading
// model is created on the main apartment's thread only.
TEST(CoCreate, ThreadingModelDecidesWhichThreadsCreate) {
  TApartment apartment;  // the first in this process: the main apartment
  // A second CoInitialize on the same thread gives S_FALSE and needs its own CoUninitialize to
  // keep the count balanced.
  EXPECT_EQ(CoInitialize(), S_FALSE);
  CoUninitialize();
  // Runs one creation on a new thread and returns its result; with enter set the thread enters its
  // own apartment twice, checking S_OK then S_FALSE, and leaves twice, and without it the thread
  // has no apartment.
  auto onWorker = [](bool enter) {
    HRESULT result = E_UNEXPECTED, entered = E_UNEXPECTED, again = E_UNEXPECTED;
    std::thread worker([&] {
      if (enter) entered = CoInitialize(), again = CoInitialize();
      ComPtr<IUnknown> unknown;
      result = CoCreateInstance(CLASS_UnknownOnly, nullptr, CLSCTX_INPROC_SERVER, IUnknown::Iid, unknown.PutVoid());
      if (enter) CoUninitialize(), CoUninitialize();
    });
    worker.join();
    if (enter) {
      EXPECT_EQ(entered, S_OK) << "an apartment of its own";
      EXPECT_EQ(again, S_FALSE);
    }
    return result;
  };
  // No ThreadingModel and "Single" allow creation only on the main apartment's thread;
  // "Apartment", "both", "Free" and "Neutral" also allow a worker's own apartment.
  struct TCase {
    const char* Model;  // nullptr: no ThreadingModel value
    HRESULT Worker;
  } cases[] = {{nullptr, RPC_E_WRONG_THREAD}, {"Apartment", S_OK}, {"both", S_OK}, {"Free", S_OK}, {"Neutral", S_OK},
               {"Single", RPC_E_WRONG_THREAD}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Model ? c.Model : "(none)");
    TestSupport::ClearSettings();
    RegisterPath(CLASS_UnknownOnly, UNKNOWN_ONLY_SERVER);
    if (c.Model) {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(ClassKeyPath(CLASS_UnknownOnly) + "\\InprocServer32", true));
      reg.WriteString("ThreadingModel", c.Model);
    }
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(CoCreateInstance(CLASS_UnknownOnly, nullptr, CLSCTX_INPROC_SERVER, IUnknown::Iid, unknown.PutVoid()),
              S_OK);
    EXPECT_EQ(onWorker(true), c.Worker);
    // A thread that entered no apartment gets CO_E_NOTINITIALIZED whatever the model.
    EXPECT_EQ(onWorker(false), CO_E_NOTINITIALIZED);
  }
  // With no ThreadingModel again, CoKeltCoil::Create on a worker must throw, its message starting
  // with the system text, then ", ClassID: " and the identifier, and naming the main apartment.
  TestSupport::ClearSettings();
  RegisterPath(CLASS_UnknownOnly, UNKNOWN_ONLY_SERVER);
  std::thread([] {
    CoInitialize();
    try {
      CoKeltCoil::Create(CLASS_UnknownOnly);
      ADD_FAILURE() << "created on a worker thread";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), RPC_E_WRONG_THREAD);
      EXPECT_EQ(e.Message().rfind("The application called an interface that was marshalled for a different thread., "
                                  "ClassID: " +
                                      GUIDToString(CLASS_UnknownOnly),
                                  0),
                0u)
          << e.Message();
      EXPECT_NE(e.Message().find("main apartment"), std::string::npos);
    }
    CoUninitialize();
  }).join();
}
