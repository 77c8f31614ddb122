// The main window with the bundled server built for Windows, served from the
// tests' Wine prefix (the WinePrefix fixture) through KeltComHost.exe:
// Connect reaches it and Loop writes the Linux server's file.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QFileInfo>

#include "app/CtrlMain.h"
#include "platform/com/ComServer.h"
#include "server/KeltCoilProxy.h"
#include "tests/app/ControlFormTest.h"
#include "ui_CtrlMain.h"

namespace {

class CtrlMainWineTest : public TControlFormTest {
protected:
  void SetUp() override {
    if (!QFileInfo::exists(KELT_WINE_PREFIX "/system.reg"))
      GTEST_SKIP() << "no Wine prefix at " << KELT_WINE_PREFIX
                   << ": run through ctest, whose WinePrefix fixture makes it";
    TControlFormTest::SetUp();
    RegisterKeltCoilInterface();
    OpenForm();
    UseOwnResultsFile();
  }

  // Connects, runs the default sweep and disconnects; the file's lines.
  QStringList DefaultSweep() {
    Click(Ui().ConnectBtn);
    EXPECT_EQ(Ui().CoilModelEd->text(), "KC-600x900-4R-10FPI");
    Click(Ui().LoopBtn);
    EXPECT_EQ(Form->StatusText(), "Ready... (4 Points)");
    const QStringList lines = FileLines();
    Click(Ui().DiscBtn);
    RemoveResults();
    return lines;
  }
};

TEST_F(CtrlMainWineTest, ConnectsToTheHostedClassAndRunsTheDefaultSweep) {
  void* library = ::dlopen(KELT_COIL_SERVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  auto entry = [&](const char* name) { return reinterpret_cast<HRESULT (*)()>(::dlsym(library, name)); };
  ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
  const QStringList linux = DefaultSweep();
  ASSERT_EQ(linux.size(), 5);  // the header and four points
  ASSERT_EQ(entry("DllUnregisterServer")(), S_OK);

  TWineServer server;
  server.Prefix = KELT_WINE_PREFIX;
  server.Host = KELT_COM_HOST;
  server.Context = "inproc";
  server.Machine = "x64";
  ASSERT_EQ(RegisterWineServer(CLASS_KeltCoil, "Coil calculation server (Wine)", server), S_OK);
  Click(Ui().ConnectBtn);
  EXPECT_GT(CoLocalServerProcessId(Form->Coil()), 0) << "served by the host's process";
  Click(Ui().DiscBtn);
  EXPECT_EQ(DefaultSweep(), linux);
  EXPECT_TRUE(Dialogs.Messages.isEmpty()) << Dialogs.Messages.join('\n').toStdString();
}

}  // namespace
