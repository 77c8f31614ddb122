// keltsweep driving Windows COM servers in the tests' own Wine prefix (made by
// the WinePrefix fixture: tests/fixtures/WineServers/wine_prefix.sh), through
// KeltComHost.exe: the bundled server built for Windows gives the Linux
// server's file, in process and as a local server, with any number of jobs; a
// server with identifiers of its own is reached when they are registered and
// named when they are not; faults end as with any local server; what is
// missing is named, and nothing is written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

#include "platform/com/ComServer.h"
#include "platform/version/VersionImage.h"
#include "server/KeltCoilIds.h"
#include "tests/common/TestSupport.h"

namespace {

const char* const TestCoilClass = "{5C1E7A0B-9D3F-4E61-8B2A-7F04C3D9E152}";
const char* const TestCoilInterface = "{A7D3F2C4-1B6E-4F08-9C5D-2E8B7A160F3D}";
const char* const ThirtyTwoBitClass = "{0D9C31B4-6A2E-4C57-B8F1-93E4A7C25D60}";

// A file that cannot be opened reads as the text "<missing>", so Compare reports a mismatch and a
// count of "\r\n" finds none.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct TOutcome {
  // Stays -1 when the program did not exit normally (crashed or was killed), so a crash never
  // passes as a zero exit code.
  int ExitCode = -1;
  // Standard error followed by standard output, joined into one text that the tests search for
  // expected messages.
  QString Errors;
};

// The lines of two results files that differ, and whether every difference
// is at most one unit of the last digit printed (a math library that rounds
// a last bit otherwise).
struct TComparison {
  int Lines = 0, Differing = 0;
  bool WithinLastDigit = true;
};

// Splits both files at '\n' and then each differing line at ','. Equal fields are skipped. Each
// unequal field is parsed as a number and must lie within one unit of the last decimal the
// expected field prints.
TComparison Compare(const QByteArray& expected, const QByteArray& actual) {
  TComparison c;
  const QList<QByteArray> a = expected.split('\n'), b = actual.split('\n');
  c.Lines = static_cast<int>(a.size());
  // A different number of lines ends the comparison at once: the comma expression clears the flag
  // and returns c with Differing still 0.
  if (a.size() != b.size()) return c.WithinLastDigit = false, c;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    ++c.Differing;
    const QList<QByteArray> fa = a[i].split(','), fb = b[i].split(',');
    // A differing field count also ends at once; Differing keeps only the lines counted so far.
    if (fa.size() != fb.size()) return c.WithinLastDigit = false, c;
    for (qsizetype f = 0; f < fa.size(); ++f) {
      if (fa[f] == fb[f]) continue;
      // trimmed() drops the '\r' of a CRLF line and any spaces, so the last field of a line parses
      // like the others.
      const QByteArray x = fa[f].trimmed(), y = fb[f].trimmed();
      const qsizetype dot = x.indexOf('.');
      // The number of decimals comes from the expected field: "12.345" has its dot at 2 and size
      // 6, giving 3.
      const int decimals = dot < 0 ? 0 : static_cast<int>(x.size() - dot - 1);
      bool okX = false, okY = false;
      const double dx = x.toDouble(&okX), dy = y.toDouble(&okY);
      // With 3 decimals the tolerance is 1.000001e-3, and the factor absorbs the binary rounding
      // of the difference. So 12.345 against 12.346 passes, while 12.347 fails. A field that is
      // not a number, or whose point sits elsewhere, also fails. The loop goes on after a failure
      // so Differing counts every line.
      if (!okX || !okY || y.indexOf('.') != dot || std::abs(dx - dy) > 1.000001 * std::pow(10.0, -decimals))
        c.WithinLastDigit = false;
    }
  }
  return c;
}

class KeltSweepWineTest : public ::testing::Test {
protected:
  // Runs once for the suite: the prefix counts as ready only when its system.reg file exists.
  static void SetUpTestSuite() {
    Prefix = QStringLiteral(KELT_WINE_PREFIX);
    Ready = QFileInfo::exists(Prefix + "/system.reg");
  }

  void SetUp() override {
    // Skips rather than fails when the prefix is absent, as when the binary runs outside ctest.
    if (!Ready)
      GTEST_SKIP() << "no Wine prefix at " << KELT_WINE_PREFIX
                   << ": run through ctest, whose WinePrefix fixture makes it";
    TestSupport::ClearSettings();
  }

  // Every file a test writes lives in its own temporary directory. That directory is also the
  // working directory of each program run, and it is removed with the fixture.
  QString Path(const char* name) const { return Dir.filePath(QString::fromLatin1(name)); }

  static TOutcome RunProgram(const QString& program, const QStringList& args, const QString& folder,
                             const QStringList& environment = {}) {
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each entry is "NAME=value", split at the first '=' only, so a value may itself contain '='.
    for (const QString& entry : environment) env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(env);
    process.start(program, args);
    // Waits up to 180000 ms, three minutes, since a Wine start and a long sweep can be slow; a
    // process still running is reported as a failure.
    EXPECT_TRUE(process.waitForFinished(180000)) << program.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput())};
  }

  TOutcome Sweep(const QStringList& args, const QStringList& environment = {}) {
    // "--quiet" is appended after the caller's arguments on every sweep.
    return RunProgram(QStringLiteral(KELTSWEEP), QStringList(args) << "--quiet", Dir.path(), environment);
  }

  // Runs the registration tool in the test directory with the inherited environment.
  TOutcome Kregsvr(const QStringList& args) { return RunProgram(QStringLiteral(KREGSVR), args, Dir.path()); }

  // The bundled server's file on Linux, in process, for the same arguments.
  QByteArray LinuxFile(const QStringList& args) {
    // The Linux build is registered only for this sweep and unregistered afterwards. The hosted
    // registration that each test makes next is then the one keltsweep finds for the class.
    // Failures are EXPECTs, so the test goes on to compare against whatever file resulted.
    EXPECT_EQ(Kregsvr({QStringLiteral(KELT_COIL_SERVER)}).ExitCode, 0);
    const TOutcome outcome = Sweep(QStringList(args) << "--output" << Path("linux.csv"));
    EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
    EXPECT_EQ(Kregsvr({"/u", QStringLiteral(KELT_COIL_SERVER)}).ExitCode, 0);
    return ReadAll(Path("linux.csv"));
  }

  void RegisterHosted(const QStringList& args) {
    // "--wine" with the prefix goes ahead of the caller's arguments; a failed registration ends
    // this helper with the tool's messages.
    const TOutcome outcome = Kregsvr(QStringList{"--wine", Prefix} << args);
    ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  }

  // Static, so set once in SetUpTestSuite and shared by every fixture derived from this one.
  static inline QString Prefix;
  static inline bool Ready = false;
  // A fresh directory for each test, so results files never carry over between tests.
  QTemporaryDir Dir;
};

// ---- the bundled server built for Windows --------------------------------------
struct TSweepCase {
  const char* Name;
  const char* Context;  // inproc: KeltCoilServer.dll; local: KeltCoilServer.exe
  QStringList Vars;
  // Passed verbatim to "--jobs"; cases use "1" or "2".
  const char* Jobs;
};

class KeltSweepWineFileTest : public KeltSweepWineTest, public ::testing::WithParamInterface<TSweepCase> {};

TEST_P(KeltSweepWineFileTest, GivesTheLinuxServersFile) {
  const TSweepCase& c = GetParam();
  const QByteArray expected = LinuxFile(c.Vars);
  // Registers the bundled class in the prefix with the case's context, after LinuxFile has already
  // removed the Linux registration.
  RegisterHosted({"--clsid", QString::fromStdString(GUIDToString(CLASS_KeltCoil)), "--context", c.Context});
  const TOutcome outcome = Sweep(QStringList(c.Vars) << "--jobs" << c.Jobs << "--output" << Path("wine.csv"));
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  const QByteArray actual = ReadAll(Path("wine.csv"));
  const TComparison comparison = Compare(expected, actual);
  // A header-only file ending in a newline splits into two pieces, so more than two means at least
  // one data line.
  EXPECT_GT(comparison.Lines, 2);
  EXPECT_TRUE(comparison.WithinLastDigit) << "the files differ by more than the last digit";
  // mingw's math library may round a last bit otherwise: the count is shown, not hidden.
  RecordProperty("differing_lines", comparison.Differing);
  std::printf("%s: %d of %d lines differ in the last digit\n", c.Name, comparison.Differing, comparison.Lines);
}

// With the "start:end:count" ranges these give 3, 3, 4 and 2 values: 72 points when the sweep
// covers all combinations.
const QStringList FourVariables = {"--var", "Discharge=46:50:3",  "--var", "Wet Bulb On=20:16:2",
                                   "--var", "Air Velocity=2:5:4", "--var", "Dry Bulb On=25:35:2"};

// Each case is named by its Name field, so results read as, for example,
// Servers/KeltSweepWineFileTest.DllFourVariables2Jobs.
INSTANTIATE_TEST_SUITE_P(Servers, KeltSweepWineFileTest,
                         ::testing::Values(TSweepCase{"DllDefaultTable1Job", "inproc", {}, "1"},
                                           TSweepCase{"DllDefaultTable2Jobs", "inproc", {}, "2"},
                                           TSweepCase{"DllFourVariables1Job", "inproc", FourVariables, "1"},
                                           TSweepCase{"DllFourVariables2Jobs", "inproc", FourVariables, "2"},
                                           TSweepCase{"ExeDefaultTable1Job", "local", {}, "1"},
                                           TSweepCase{"ExeFourVariables2Jobs", "local", FourVariables, "2"}),
                         [](const ::testing::TestParamInfo<TSweepCase>& info) { return std::string(info.param.Name); });

// ---- a server with identifiers of its own --------------------------------------
TEST_F(KeltSweepWineTest, AnotherInterfaceIdentifierConnectsOnlyWhenRegistered) {
  // Three values, 25, 30 and 35, as a small sweep for the identifier checks.
  const QStringList vars = {"--var", "Dry Bulb On=25:35:3"};
  const QByteArray expected = LinuxFile(vars);

  // Registered without "--iid", the class is reached but refuses the interface keltsweep asks for,
  // so the run fails with that message and writes no file.
  RegisterHosted({"--clsid", TestCoilClass});
  TOutcome outcome = Sweep(QStringList(vars) << "--class" << TestCoilClass << "--output" << Path("refused.csv"));
  EXPECT_NE(outcome.ExitCode, 0);
  EXPECT_TRUE(outcome.Errors.contains(QStringLiteral("The class %1 offers no IKeltCoil interface").arg(TestCoilClass)))
      << outcome.Errors.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Path("refused.csv")));

  // Registering again with "--iid" makes the same class answer, and its file must match the Linux
  // one.
  RegisterHosted({"--clsid", TestCoilClass, "--iid", TestCoilInterface});
  outcome = Sweep(QStringList(vars) << "--class" << TestCoilClass << "--output" << Path("other.csv"));
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  EXPECT_TRUE(Compare(expected, ReadAll(Path("other.csv"))).WithinLastDigit);
}

// ---- faults ----------------------------------------------------------------------
TEST_F(KeltSweepWineTest, AHostThatDiesMidRunIsReplacedAndTheFileIsClean) {
  // The server is told to die once; "retry=2" lets keltsweep start a new host and go on.
  const QStringList vars = {"--var", "Dry Bulb On=20:35:4"};  // 20, 25, 30, 35: the server dies at 30
  const QByteArray expected = LinuxFile(vars);
  RegisterHosted({"--clsid", TestCoilClass, "--iid", TestCoilInterface});
  QFile marker(Path("crash-once"));
  // The empty marker file arms the single crash. The test expects it gone afterwards, which is the
  // proof that a crash happened.
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  // The Linux path is given to the Windows side through drive Z:, with every '/' turned into '\';
  // toNativeSeparators changes nothing on Linux, so replace() does the turning.
  const QString windowsMarker = "Z:" + QDir::toNativeSeparators(Path("crash-once")).replace('/', '\\');
  const TOutcome outcome = Sweep(QStringList(vars) << "--class" << TestCoilClass << "--on-error"
                                                   << "retry=2"
                                                   << "--output" << Path("retried.csv"),
                                 {"KELT_TEST_COIL_CRASH_ONCE=" + windowsMarker});
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  EXPECT_FALSE(marker.exists()) << "the server never died";
  EXPECT_TRUE(Compare(expected, ReadAll(Path("retried.csv"))).WithinLastDigit);
}

TEST_F(KeltSweepWineTest, AHungHostIsKilledAfterTheTimeout) {
  RegisterHosted({"--clsid", TestCoilClass, "--iid", TestCoilInterface});
  // "--timeout 3" is in seconds and is reported as "3000 ms". The range 64:66:2 gives 64 and then
  // 66, where the server hangs.
  const TOutcome outcome =
      Sweep({"--class", TestCoilClass, "--timeout", "3", "--var", "Dry Bulb On=64:66:2", "--output", Path("hung.csv")});
  EXPECT_NE(outcome.ExitCode, 0);
  EXPECT_TRUE(outcome.Errors.contains("3000 ms")) << outcome.Errors.toStdString();
  // The file keeps exactly two CRLF-ended lines: the header and the point at 64.
  EXPECT_EQ(ReadAll(Path("hung.csv")).count("\r\n"), 2) << "the header and the point before the hang";
}

TEST_F(KeltSweepWineTest, TheServersErrorDescriptionReachesTheMessage) {
  RegisterHosted({"--clsid", TestCoilClass, "--iid", TestCoilInterface});
  const TOutcome outcome =
      Sweep({"--class", TestCoilClass, "--var", "Dry Bulb On=50:55:2", "--output", Path("failed.csv")});
  EXPECT_NE(outcome.ExitCode, 0);
  EXPECT_TRUE(outcome.Errors.contains("The test coil refuses an entering dry bulb of 55"))
      << outcome.Errors.toStdString();
}

// What is missing is named, and no results file is begun.
// A working registration with one or two fields changed.
using TField = std::string TWineServer::*;
// Each case starts from a working registration of the bundled server and overrides the listed
// fields, applied in order through member pointers.
struct TMissingCase {
  const char* Name;
  std::vector<std::pair<TField, const char*>> Changed;
  // A substring that keltsweep's output must contain.
  const char* Message;
  const char* Class = nullptr;  // the bundled server's when null
};

class KeltSweepWineMissingTest : public KeltSweepWineTest, public ::testing::WithParamInterface<TMissingCase> {};

TEST_P(KeltSweepWineMissingTest, IsNamedAndNothingIsWritten) {
  TWineServer server;
  server.Prefix = Prefix.toStdString();
  server.Host = KELT_COM_HOST;
  server.Machine = "x64";
  server.ServerFile = std::string(KELT_WINDOWS_DIR) + "/KeltCoilServer.dll";
  // Applies each override through its pointer to member, such as setting Wine to a path that does
  // not exist.
  for (const auto& [field, value] : GetParam().Changed) server.*field = value;
  const char* clsid = GetParam().Class;
  // Registers directly through RegisterWineServer, not through the registration tool. A case with
  // a class of its own registers under that class, and the others under the bundled one.
  ASSERT_EQ(RegisterWineServer(clsid ? *StringToGUID(clsid) : CLASS_KeltCoil, "test", server), S_OK);
  QStringList args = {"--output", Path("missing.csv")};
  if (clsid) args << "--class" << clsid;
  const TOutcome outcome = Sweep(args);
  EXPECT_NE(outcome.ExitCode, 0);
  EXPECT_TRUE(outcome.Errors.contains(QString::fromUtf8(GetParam().Message))) << outcome.Errors.toStdString();
  // The missing item must be found before any output is opened, so no results file appears.
  EXPECT_FALSE(QFileInfo::exists(Path("missing.csv")));
}

// ClassNotInThePrefix is the only case with a class of its own and no field changed.
// ThirtyTwoBitServer changes two fields together and expects the 32-bit refusal.
INSTANTIATE_TEST_SUITE_P(
    Activation, KeltSweepWineMissingTest,
    ::testing::Values(
        TMissingCase{"WineAbsent",
                     {{&TWineServer::Wine, "/nonexistent/wine64"}},
                     "Wine is missing: /nonexistent/wine64 was not found"},
        TMissingCase{"PrefixAbsent",
                     {{&TWineServer::Prefix, "/nonexistent/prefix"}},
                     "The Wine prefix /nonexistent/prefix does not exist"},
        TMissingCase{"HostAbsent",
                     {{&TWineServer::Host, "/nonexistent/KeltComHost.exe"}},
                     "The COM host /nonexistent/KeltComHost.exe is missing"},
        TMissingCase{"ClassNotInThePrefix",
                     {},
                     "is not registered in the Wine prefix",
                     "{0E7C0A4D-5B1F-4C2E-9A3D-6F8B2C1D0E9F}"},
        TMissingCase{
            "ThirtyTwoBitServer",
            {{&TWineServer::Machine, "x86"}, {&TWineServer::ServerFile, "/opt/vendor/Rating32.dll"}},
            "/opt/vendor/Rating32.dll is a 32-bit server; it needs a 32-bit Wine, which this machine cannot run"}),
    [](const ::testing::TestParamInfo<TMissingCase>& info) { return std::string(info.param.Name); });

// ---- the host's own refusals -------------------------------------------------------
// Frames that do not decode end the host at once, with the decoder's reason,
// as they end the runtime's own local servers.
struct THostileCase {
  const char* Name;
  QByteArray Bytes;
  // A substring expected inside the host's "bad frame" message.
  const char* Reason;
};

class KeltComHostTest : public KeltSweepWineTest, public ::testing::WithParamInterface<THostileCase> {};

TEST_P(KeltComHostTest, RefusesAFrameThatDoesNotDecode) {
  QProcess host;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // WINEDEBUG=-all silences Wine's own logging, so standard error holds the host's messages.
  env.insert("WINEPREFIX", Prefix);
  env.insert("WINEDEBUG", "-all");
  host.setProcessEnvironment(env);
  // The host is started directly under wine64, without keltsweep, so the test alone writes the
  // bytes it reads.
  host.start("/usr/lib/wine/wine64", {KELT_COM_HOST, "--clsid", QString::fromStdString(GUIDToString(CLASS_KeltCoil))});
  ASSERT_TRUE(host.waitForStarted());
  host.write(GetParam().Bytes);
  ASSERT_TRUE(host.waitForFinished(60000));
  // Exit code 1 is the host's reply to a frame it cannot decode.
  EXPECT_EQ(host.exitCode(), 1);
  const QString errors = QString::fromLocal8Bit(host.readAllStandardError());
  EXPECT_TRUE(errors.contains(QStringLiteral("KeltComHost: bad frame from the client (%1)").arg(GetParam().Reason)))
      << errors.toStdString();
}

// Prefixes the body with its length as four bytes in the machine's own byte order.
QByteArray Frame(const QByteArray& body) {
  const quint32 length = static_cast<quint32>(body.size());
  return QByteArray(reinterpret_cast<const char*>(&length), 4) + body;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, KeltComHostTest,
    ::testing::Values(
        THostileCase{"LengthOutOfRange", QByteArray("\xff\xff\xff\xff", 4), "frame length 4294967295 out of range"},
        THostileCase{"UnknownKind", Frame(QByteArray("\x09\x01\x00\x00\x00", 5)), "unknown frame kind 9"},
        THostileCase{"TextLongerThanItsFrame",
                     Frame(QByteArray("\x02\x01\x00\x00\x00"  // a call
                                      "\x01\x00\x00\x00"      // on object 1
                                      "\xc8\xb5\x85\x3d\xd4\x46\xb0\x44\xa5\x41\xbd\x50\xa3\x32\x33\x7b"
                                      "\x01\x00\x01"           // put_CoilModel, one value
                                      "\x01\xff\xff\x00\x00",  // a text of 65535 units
                                      33)),
                     "text longer than its frame"},
        THostileCase{"AReplySentToTheServer", Frame(QByteArray("\x03\x01\x00\x00\x00\x00\x00\x00\x00\x00", 10)),
                     "a reply sent to the server"}),
    [](const ::testing::TestParamInfo<THostileCase>& info) { return std::string(info.param.Name); });

// ---- 32-bit servers ---------------------------------------------------------------
TEST_F(KeltSweepWineTest, TheServersMachineTypeChoosesTheHost) {
  // The Windows build of the bundled server must carry the x64 machine type in its PE header.
  EXPECT_EQ(VersionImage::PeMachine(KELT_WINDOWS_DIR "/KeltCoilServer.dll"), VersionImage::MachineX64);
#ifdef KELT_WINDOWS_X86_DIR
  EXPECT_EQ(VersionImage::PeMachine(KELT_WINDOWS_X86_DIR "/KeltCoilServer.dll"), VersionImage::MachineX86);
  // The fixture registers the 32-bit build in the prefix under a class of its own.
  RegisterHosted({"--clsid", ThirtyTwoBitClass});
  const TOutcome outcome = Sweep({"--class", ThirtyTwoBitClass, "--output", Path("x86.csv")});
  if (!QFileInfo::exists("/usr/lib/wine/wine")) {
    EXPECT_NE(outcome.ExitCode, 0);
    EXPECT_TRUE(outcome.Errors.contains("is a 32-bit server; it needs a 32-bit Wine, which this machine cannot run"))
        << outcome.Errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("x86.csv")));
  }
#endif
  // The Linux build is not a PE image, so it has no machine type.
  EXPECT_EQ(VersionImage::PeMachine(KELT_COIL_SERVER), std::nullopt);
}

TEST_F(KeltSweepWineTest, AThirtyTwoBitServerRunsEndToEnd) {
  // Skipped unless a 32-bit Wine loader is installed at /usr/lib/wine/wine.
  if (!QFileInfo::exists("/usr/lib/wine/wine"))
    GTEST_SKIP() << "no 32-bit Wine: this machine's kernel runs no 32-bit code, so a 32-bit server "
                    "is refused with a clear error (TheServersMachineTypeChoosesTheHost) and runs on a machine "
                    "that has a working wine32";
  // The 32-bit server's file for the default table must match the Linux server's within the last
  // digit.
  const QByteArray expected = LinuxFile({});
  RegisterHosted({"--clsid", ThirtyTwoBitClass});
  const TOutcome outcome = Sweep({"--class", ThirtyTwoBitClass, "--output", Path("x86.csv")});
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Errors.toStdString();
  EXPECT_TRUE(Compare(expected, ReadAll(Path("x86.csv"))).WithinLastDigit);
}

}  // namespace
