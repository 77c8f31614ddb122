/*
 * Tests the reader of version information (TVerInfoRes, VersionCaption, VersionToText) and the
 * calls GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA. The files come from the
 * fixture folder or are built in the test. A built file starts from Contents(), is packed by
 * VersionBlock::Build and MakeElf, and is written through TTempFile, so the reader opens it by
 * path like any fixture. The error test patches copies of one fixture. It expects each failure to
 * raise one of three exception types with a fixed message, both from the constructor and from
 * VersionCaption.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/version/VerInfoWriter.h"
#include "support/QzVerInfo.h"
#include "tests/platform/VersionImages.h"

using namespace VersionImages;

namespace {

const std::string Fixtures = KELT_VERSION_FIXTURES;

// Only joins the folder and the name with '/'. It does not check that the file exists, and the "no
// such file" case depends on that.
std::string Fixture(const char* name) { return Fixtures + "/" + name; }

// A file of the test's own, removed at the end of the test.
class TTempFile {
public:
  // The name joins the process id with a counter. Two files in one process never share a name, and
  // neither do two test processes running at once. The bytes are written in binary mode so that no
  // byte is changed on the way to disk.
  explicit TTempFile(const Bytes& bytes)
      : FPath((std::filesystem::temp_directory_path() /
               ("qzverinfo-" + std::to_string(::getpid()) + "-" + std::to_string(++Count)))
                  .string()) {
    std::ofstream out(FPath, std::ios::binary);
    // The stream closes at the end of the constructor, so the whole image is on disk before any
    // reader opens Path().
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The file is removed when the object leaves scope, so it must outlive every use of Path().
  ~TTempFile() { std::filesystem::remove(FPath); }
  const std::string& Path() const { return FPath; }

private:
  // This counter is shared by all instances and incremented before use, so the first file gets
  // suffix 1.
  static inline int Count = 0;
  std::string FPath;
};

VersionBlock::TBlockContents Contents() {
  VersionBlock::TBlockContents c;
  c.FileVersionMS = 0x00010002;
  c.FileVersionLS = 0x00020000;
  c.Strings = {{"ProductName", "KeltControl"}};
  return c;
}

}  // namespace

TEST(QzVerInfo, ReadsAFileMadeByAResourceCompiler) {
  TVerInfoRes info(Fixture("kelt-debug.dll"));
  EXPECT_EQ(info.FileName(), Fixture("kelt-debug.dll"));
  EXPECT_EQ(info.GetProductName(), "KeltControl");
  EXPECT_EQ(info.GetFileVersion(), "1.2.2.0");
  EXPECT_EQ(info.Flags(), (std::vector<std::string>{"Pre-release", "Debug"}));

  const char* expected[] = {"Halvery Engineering Ltd.",
                            "Coil sweep test library",
                            "1.2.2.0",
                            "kelt-debug",
                            "Copyright \xA9 Halvery Engineering Ltd.",
                            "",  // no LegalTrademarks
                            "kelt-debug.dll",
                            "KeltControl",
                            "1.2.2.0",
                            ""};  // no Comments
  // Indices 0 to 9 are checked against the table above in order. The two lines after the loop show
  // that an index outside that range gives an empty string and raises no error.
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(info.GetVerString(i), expected[i]);
  }
  EXPECT_EQ(info.GetVerString(-1), "");
  EXPECT_EQ(info.GetVerString(10), "");
  // The caption joins the product name and the file version with a single space.
  EXPECT_EQ(VersionCaption(Fixture("kelt-debug.dll")), "KeltControl 1.2.2.0");
}

TEST(QzVerInfo, FlagsOutsideTheMaskAndTheFirstLanguage) {
  // Every flag set, only Pre-release and Private build in the mask; German listed first.
  TVerInfoRes info(Fixture("odd-flags.dll"));
  // Only flags both set and inside the mask are listed, so the other set bits are not reported.
  EXPECT_EQ(info.Flags(), (std::vector<std::string>{"Pre-release", "Private build"}));
  EXPECT_EQ(info.GetFileVersion(), "65535.0.65535.7");
  EXPECT_EQ(info.GetProductName(), "Kelt Deutsch");
  // Only the string table of the first listed language is read, so a value found only in the
  // second gives an empty string.
  EXPECT_EQ(info.GetVerString(9), "") << "Comments exists only in the language listed second";
}

TEST(QzVerInfo, TheRunningExecutableCarriesTheProductsBlock) {
  // /proc/self/exe is the test binary itself, so the product's own block must be linked into it.
  EXPECT_EQ(VersionCaption("/proc/self/exe"), "KeltControl 1.2.2.0");
  TVerInfoRes info("/proc/self/exe");
  // Index 6 held the fixture's file name above; here it must be the test binary's name.
  EXPECT_EQ(info.GetVerString(6), "qzverinfo_tests");
  EXPECT_EQ(info.GetVerString(0), "Halvery Engineering Ltd.");
}

TEST(QzVerInfo, VersionToTextPrintsUnsignedHalves) {
  struct {
    std::uint32_t Ms, Ls;
    const char* Text;
  } cases[] = {{0x00010002, 0x00020000, "1.2.2.0"},
               {0xFFFFFFFF, 0xFFFFFFFF, "65535.65535.65535.65535"},
               {0x8000FFFF, 0x00000001, "32768.65535.0.1"},
               {0, 0, "0.0.0.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(VersionToText(c.Ms, c.Ls), c.Text);
  }
}

TEST(QzVerInfo, TheFirstTranslationNamesTheStringTable) {
  // Language 0C0A, code page 04E4: the table "0C0A04E4" is the one asked.
  VersionBlock::TBlockContents c = Contents();
  c.Language = 0x0C0A;
  TTempFile file(MakeElf(VersionBlock::Build(c)).Image);
  TVerInfoRes info(file.Path());
  EXPECT_EQ(info.GetProductName(), "KeltControl");

  void* value = nullptr;
  TVerUint len = 0;
  // The first call sizes the buffer and the second fills it; VerQueryValueA then looks paths up
  // inside that buffer.
  std::vector<std::uint8_t> block(GetFileVersionInfoSizeA(file.Path().c_str(), nullptr));
  ASSERT_TRUE(GetFileVersionInfoA(file.Path().c_str(), 0, static_cast<TVerDword>(block.size()), block.data()));
  EXPECT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\0C0A04E4\\ProductName", &value, &len));
  // With the language changed, no table exists under the default key, so the lookup must fail.
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\ProductName", &value, &len));
}

TEST(QzVerInfo, WithoutAProductNameTheCaptionIsABlankAndTheVersion) {
  VersionBlock::TBlockContents c = Contents();
  c.Strings = {{"CompanyName", "Halvery Engineering Ltd."}};
  TTempFile file(MakeElf(VersionBlock::Build(c)).Image);
  // With no ProductName the caption is an empty name, a space and the version, so it starts with a
  // blank.
  EXPECT_EQ(VersionCaption(file.Path()), " 1.2.2.0");
}

// Each failure raises its own error type with its message, and VersionCaption
// passes it on unchanged.
TEST(QzVerInfo, MissingOrDamagedInformationRaisesItsError) {
  const Bytes pe = ReadFile(Fixture("kelt-debug.dll"));
  // The size and the word at the block's offset are checked first, so that the patches at fixed
  // offsets below land where they should.
  ASSERT_EQ(pe.size(), 4753u);
  const std::size_t block = 0x858;  // the block's offset in kelt-debug.dll
  ASSERT_EQ(pe[block] | pe[block + 1] << 8, 0x314);
  // Each patch works on a fresh copy of the fixture, so the variants do not affect one another.
  auto patched = [&](const std::function<void(Bytes&)>& patch) {
    Bytes b = pe;
    patch(b);
    return b;
  };
  // Our own block with the fixed record cut to a length, its children moved up.
  auto fixedOf = [](std::uint16_t length) {
    Bytes b = VersionBlock::Build(Contents());
    // Removes the bytes from offset 40 + length up to offset 40 + 52, then writes the new total
    // size at offset 0 and the length at offset 2. For example, length 48 removes 4 bytes and
    // length 0 removes 52.
    b.erase(b.begin() + 40 + length, b.begin() + 40 + 52);
    Put16(b, 0, static_cast<std::uint16_t>(b.size()));
    Put16(b, 2, length);
    return MakeElf(b).Image;
  };
  const Bytes noFixed = fixedOf(0), shortFixed = fixedOf(48);
  const Bytes renamedRoot = patched([&](Bytes& b) { b[block + 6] = 'X'; });
  const Bytes rootTooLong = patched([&](Bytes& b) { Put16(b, block, 0x400); });
  // A translation entry cut to its language word.
  VersionBlock::TBlockContents c = Contents();
  Bytes halfTranslation = VersionBlock::Build(c);
  // Writes the value 2 into the 16-bit word 34 bytes before the end of the block. The "half a
  // translation entry" case expects this to give "No language info."
  Put16(halfTranslation, halfTranslation.size() - 4 - 2 - 24 - 4, 2);
  const Bytes halfElf = MakeElf(halfTranslation).Image;

  enum TKind { kNoInfo, kVerInfo, kNoFixed };
  struct TCase {
    const char* Name;
    std::string File;
    TKind Kind;
    const char* Message;
  };
  // These files are made before the case table and live until the end of the test, because the
  // table keeps only their paths.
  TTempFile f1(noFixed), f2(shortFixed), f3(renamedRoot), f4(rootTooLong), f5(halfElf);
  const TCase cases[] = {
      {"resources without a version block", Fixture("no-version.dll"), kNoInfo, "No Version Info Available."},
      {"no resources at all", Fixture("no-resources.dll"), kNoInfo, "No Version Info Available."},
      {"cut off in the block", Fixture("kelt-debug-truncated.dll"), kNoInfo, "No Version Info Available."},
      {"no such file", Fixture("missing.dll"), kNoInfo, "No Version Info Available."},
      {"a text file", Fixture("kelt-debug.rc"), kNoInfo, "No Version Info Available."},
      {"root that is no version block", f3.Path(), kVerInfo, "Cannot obtain version info."},
      {"root longer than its resource", f4.Path(), kVerInfo, "Cannot obtain version info."},
      {"no translation table", Fixture("no-translation.dll"), kVerInfo, "No language info."},
      {"half a translation entry", f5.Path(), kVerInfo, "No language info."},
      {"no fixed record", f1.Path(), kNoFixed, "No fixed file info"},
      {"fixed record of 48 bytes", f2.Path(), kNoFixed, "No fixed file info"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    // Each case runs twice, once through the constructor and once through VersionCaption, and both
    // must give the same exception type and message.
    for (bool viaCaption : {false, true}) {
      try {
        if (viaCaption)
          VersionCaption(t.File);
        else
          TVerInfoRes info(t.File);
        // This line is reached only if neither call threw.
        ADD_FAILURE() << "no error raised";
      } catch (const ENoVerInfoError& e) {
        // The three handlers are tried in order. Any other exception type escapes the loop, and
        // gtest records it as a failure of the test.
        EXPECT_EQ(t.Kind, kNoInfo);
        EXPECT_STREQ(e.what(), t.Message);
      } catch (const EVerInfoError& e) {
        EXPECT_EQ(t.Kind, kVerInfo);
        EXPECT_STREQ(e.what(), t.Message);
      } catch (const eNoFixeVerInfo& e) {
        EXPECT_EQ(t.Kind, kNoFixed);
        EXPECT_STREQ(e.what(), t.Message);
      }
    }
  }
}

// Files on which the reader answers as the platform does: a version resource
// declaring size 0 has no data, the copy in the user's language names the
// product, and a string typed as binary is still its text.
TEST(QzVerInfo, CaptionsOfResourcesTheWayThePlatformReadsThem) {
  struct {
    const char* File;
    const char* Lang;
    const char* Caption;  // nullptr: "No Version Info Available."
  } cases[] = {{"zero-size.dll", nullptr, nullptr},
               {"languages.dll", nullptr, "Kelt 0409 1.2.2.0"},
               {"languages.dll", "de_DE.UTF-8", "Kelt 0407 1.2.2.0"},
               {"languages-no-english.dll", "fr_FR.UTF-8", "Kelt 0001 1.2.2.0"},
               {"binary-text.dll", nullptr, "Probe 1.2.2.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " LANG=" + (c.Lang ? c.Lang : "-"));
    // A null Lang is passed through as it is; with it, languages.dll must give its 0409 copy.
    TUserLocale locale(nullptr, nullptr, c.Lang);
    // A null Caption means VersionCaption must raise ENoVerInfoError. The continue skips the
    // caption check for that case.
    if (!c.Caption) {
      try {
        VersionCaption(Fixture(c.File));
        ADD_FAILURE() << "no error raised";
      } catch (const ENoVerInfoError& e) {
        EXPECT_STREQ(e.what(), "No Version Info Available.");
      }
      continue;
    }
    EXPECT_EQ(VersionCaption(Fixture(c.File)), c.Caption);
  }
  TVerInfoRes info(Fixture("binary-text.dll"));
  // The string typed as binary is still returned as text by index.
  EXPECT_EQ(info.GetVerString(9), "Binary typed");
  EXPECT_EQ(info.GetVerString(0), "Halvery Engineering Ltd.");
}
