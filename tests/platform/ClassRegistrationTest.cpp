// Class registrations come from two roots: the user's store and the machine's,
// which a package installs. The user's registration of a class wins whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "platform/com/Com.h"
#include "platform/registry/Registry.h"
#include "server/CoKeltCoil.h"
#include "server/KeltCoilIds.h"
#include "tests/common/TestSupport.h"

namespace {

constexpr CLSID CLASS_Probe{0x5E0C1D7A, 0x8F21, 0x4C3B, {0x9A, 0x47, 0x21, 0x6B, 0xD0, 0x3E, 0x55, 0x19}};

struct TApartment {
  TApartment() { CoInitialize(); }
  ~TApartment() { CoUninitialize(); }
};

// What a root holds for the probe class: nothing, a class key with only its
// description, or a server key naming a path.
enum class TEntry { None, DescriptionOnly, Inproc, Local };

void Register(const CLSID& clsid, TEntry entry, const std::string& path) {
  if (entry == TEntry::None) return;
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(ClassKeyPath(clsid), true));
  reg.WriteString("", "probe class");
  if (entry == TEntry::DescriptionOnly) return;
  ASSERT_TRUE(
      reg.OpenKey(ClassKeyPath(clsid) + (entry == TEntry::Inproc ? "\\InprocServer32" : "\\LocalServer32"), true));
  reg.WriteString("", path);
}

QString UserStore() { return QString::fromStdString(TRegistry::StoreFileName(HKEY_CURRENT_USER)); }
QString MachineStore() { return QString::fromStdString(TRegistry::StoreFileName(HKEY_LOCAL_MACHINE)); }

class ClassRegistrationTest : public ::testing::Test {
protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }

  static void Clear() {
    TestSupport::ClearSettings();
    QFile::remove(MachineStore());
  }

  // The machine store is read-only to the program, as it is to a user: it is
  // written here as a user store in the very same layout, then moved into place.
  template <typename F>
  static void WriteMachineStore(F&& registrations) {
    TestSupport::ClearSettings();
    registrations();
    QFile::remove(MachineStore());
    if (!QFileInfo::exists(UserStore())) return;  // nothing registered
    QDir().mkpath(QFileInfo(MachineStore()).path());
    ASSERT_TRUE(QFile::rename(UserStore(), MachineStore()));
  }

  TApartment FApartment;
};

}  // namespace

TEST_F(ClassRegistrationTest, TheUsersRegistrationWinsWholeOverTheMachines) {
  const std::string userPath = "/nonexistent/user/libProbe.so", machinePath = "/nonexistent/machine/libProbe.so";
  struct TCase {
    const char* Name;
    TEntry User, Machine;
    std::optional<TRootKey> Root;  // whose registration counts
    const std::string* Loads;      // the library the runtime tries; null: class not registered
  } cases[] = {
      {"registered nowhere", TEntry::None, TEntry::None, std::nullopt, nullptr},
      {"the machine's alone", TEntry::None, TEntry::Inproc, HKEY_LOCAL_MACHINE, &machinePath},
      {"the user's alone", TEntry::Inproc, TEntry::None, HKEY_CURRENT_USER, &userPath},
      {"both: the user's", TEntry::Inproc, TEntry::Inproc, HKEY_CURRENT_USER, &userPath},
      {"a user's local server hides the machine's library", TEntry::Local, TEntry::Inproc, HKEY_CURRENT_USER, nullptr},
      {"a user's class key naming no server", TEntry::DescriptionOnly, TEntry::Inproc, HKEY_LOCAL_MACHINE,
       &machinePath},
      {"a machine class key naming no server", TEntry::None, TEntry::DescriptionOnly, std::nullopt, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Clear();
    WriteMachineStore([&] { Register(CLASS_Probe, c.Machine, machinePath); });
    Register(CLASS_Probe, c.User, userPath);

    EXPECT_EQ(ClassRegistrationRoot(CLASS_Probe), c.Root);
    ComPtr<IUnknown> unknown;
    const HRESULT hr = CoCreateInstance(CLASS_Probe, nullptr, CLSCTX_INPROC_SERVER, IUnknown::Iid, unknown.PutVoid());
    if (c.Loads) {
      EXPECT_EQ(hr, HResultFromWin32(ERROR_MOD_NOT_FOUND));
      EXPECT_EQ(CoLastErrorDetail().rfind(*c.Loads, 0), 0u) << CoLastErrorDetail();
    } else {
      EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    }
  }
}

// An installed program connects to the server that the machine store registers,
// with no registration step of the user's; a user's own registration takes over,
// and removing it hands the class back to the machine's.
TEST_F(ClassRegistrationTest, MachineRegistrationConnectsUntilTheUserRegistersTheirOwn) {
  WriteMachineStore([] {
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(ClassKeyPath(CLASS_KeltCoil) + "\\InprocServer32", true));
    reg.WriteString("", KELT_COIL_SERVER);
    reg.WriteString("ThreadingModel", "Apartment");
  });
  EXPECT_FALSE(QFileInfo::exists(UserStore())) << "nothing of the user's";

  ComPtr<IKeltCoil> coil = CoKeltCoil::Create();
  ASSERT_TRUE(coil);
  TBStr model;
  ASSERT_EQ(coil->get_CoilModel(model.Put()), S_OK);
  EXPECT_FALSE(model.ToString().empty());
  coil = nullptr;

  Register(CLASS_KeltCoil, TEntry::Inproc, "/nonexistent/own/libKeltCoilServer.so");
  EXPECT_THROW(CoKeltCoil::Create(), EOleSysError) << "the user's registration wins";

  // Unregistering the bundled server removes the user's class key only.
  QProcess tool;
  tool.start(KREGSVR, {"/u", KELT_COIL_SERVER});
  ASSERT_TRUE(tool.waitForFinished());
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  EXPECT_EQ(ClassRegistrationRoot(CLASS_KeltCoil), HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(CoKeltCoil::Create());
  EXPECT_TRUE(QFileInfo::exists(MachineStore()));
}
