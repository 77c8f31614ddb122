#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>

#include "support/ResultsFolder.h"
#include "tests/common/TestSupport.h"

namespace {

// A home of the test's own, so that the documents folder is a temporary one.
class ResultsFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FHome.isValid());
    FSavedHome = qgetenv("HOME");
    qputenv("HOME", FHome.path().toLocal8Bit());
    QFile::remove(UserDirs());
  }
  void TearDown() override {
    qputenv("HOME", FSavedHome);
    QFile::remove(UserDirs());
  }

  static QString UserDirs() { return TestSupport::ConfigHome() + "/user-dirs.dirs"; }
  QString Home() const { return FHome.path(); }

  QTemporaryDir FHome;
  QByteArray FSavedHome;
};

}  // namespace

TEST_F(ResultsFolderTest, AFolderThatTakesFilesKeepsTheResultsBesideTheExecutable) {
  QTemporaryDir exe;
  const std::string exeDir = (exe.path() + "/").toStdString();
  EXPECT_EQ(ResultsFolder(exeDir), exeDir);
  EXPECT_EQ(ResultsFolder(exe.path().toStdString()), exe.path().toStdString()) << "without its delimiter too";
  EXPECT_TRUE(QDir(exe.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
      << "the probe leaves nothing behind";
  EXPECT_FALSE(QFileInfo::exists(Home() + "/Documents")) << "no documents folder is made for nothing";
}

// An installed executable lies in a folder that a user cannot write: the
// results go to the documents folder, made at the first need and reused after.
TEST_F(ResultsFolderTest, AFolderThatTakesNoFilesSendsThemToTheDocumentsFolder) {
  QTemporaryDir locked;
  ASSERT_TRUE(QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner));
  struct TCase {
    const char* Name;
    std::string ExeDir;
    bool Applies;
  } cases[] = {
      // nothing can be created here, not even by root
      {"a kernel folder", "/proc/self/", true},
      // mode bits bind everyone but root
      {"a read-only folder", (locked.path() + "/").toStdString(), ::geteuid() != 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.Applies) continue;
    QDir(Home() + "/Documents").removeRecursively();
    const std::string expected = (Home() + "/Documents/KeltControl/").toStdString();
    EXPECT_EQ(ResultsFolder(c.ExeDir), expected);
    EXPECT_TRUE(QFileInfo(Home() + "/Documents/KeltControl").isDir());
    EXPECT_EQ(ResultsFolder(c.ExeDir), expected) << "an existing folder is used as it is";
  }
  QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(ResultsFolderTest, TheDocumentsFolderIsTheOneTheDesktopNames) {
  QDir().mkpath(TestSupport::ConfigHome());
  QFile dirs(UserDirs());
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  const QString documents = Home() + QString::fromUtf8("/Mes écrits");
  // clang-format off
  dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Mes \xC3\xA9" "crits\"\n");
  // clang-format on
  dirs.close();
  ASSERT_TRUE(QDir().mkpath(documents));
  const std::string folder = ResultsFolder("/proc/self/");
  EXPECT_EQ(folder, QFile::encodeName(documents + "/KeltControl/").toStdString()) << "in the file system's encoding";
  EXPECT_TRUE(QFileInfo(documents + "/KeltControl").isDir());
  std::FILE* results = std::fopen((folder + "Results.csv").c_str(), "wb");  // as the sweep opens it
  EXPECT_NE(results, nullptr);
  if (results) std::fclose(results);
  EXPECT_TRUE(QFileInfo::exists(documents + "/KeltControl/Results.csv"));
}
